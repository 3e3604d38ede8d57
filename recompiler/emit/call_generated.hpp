#pragma once
// Calls from C++ into generated code. Generated code carries none of the prologue data that the
// function sanitizer checks before an indirect call (it reads the 8 bytes before the callee,
// and faults when the callee starts a mapping), so such calls are exempt from that check.

namespace psx::rec::emit {

template <typename Result, typename... Arguments>
[[clang::no_sanitize("function")]] Result callGenerated(const void* code, Arguments... arguments) {
    return reinterpret_cast<Result (*)(Arguments...)>(const_cast<void*>(code))(arguments...);
}

}  // namespace psx::rec::emit
