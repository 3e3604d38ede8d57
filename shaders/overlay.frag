#version 450
// A premultiplied texel times the premultiplied vertex colour; blended ONE / ONE_MINUS_SRC_ALPHA.
layout(location = 0) in vec4 vCol;
layout(location = 1) in vec2 vUv;
layout(location = 0) out vec4 frag;
layout(set = 2, binding = 0) uniform sampler2D uTex;

void main() {
    frag = texture(uTex, vUv) * vCol;
}
