/*
 * Keeps one typed value and one set flag per layer, and converts between values and text. Text
 * comes in through assign or parse, passes the type's Codec and is stored only if it converts; set
 * stores a typed value directly. Reading the active value picks the highest layer whose flag is
 * set, so storing into a lower layer does not show while a higher one is set.
 */
#include "support/cvar.hpp"

#include <cstdlib>

#include "support/cvar_text.hpp"
#include "support/log.hpp"

namespace vantor::cvar {

namespace {

// Declared without a body, so a type that VarValue admits but that has no specialization here
// fails to compile.
template <VarValue T>
struct Codec;

template <>
struct Codec<bool> {
    static std::optional<bool> parse(std::string_view text) { return parse_bool(text); }
    static std::string format(bool value) { return format_bool(value); }
};

template <>
struct Codec<std::int32_t> {
    static std::optional<std::int32_t> parse(std::string_view text) { return parse_long(text); }
    static std::string format(std::int32_t value) { return format_long(value); }
};

template <>
struct Codec<std::int64_t> {
    static std::optional<std::int64_t> parse(std::string_view text) { return parse_wide(text); }
    static std::string format(std::int64_t value) { return format_wide(value); }
};

template <>
struct Codec<std::string> {
    static std::optional<std::string> parse(std::string_view text) { return parse_string(text); }
    static std::string format(const std::string& value) { return format_string(value); }
};

template <>
struct Codec<double> {
    static std::optional<double> parse(std::string_view text) { return parse_double(text); }
    static std::string format(double value) { return format_double(value); }
};

}  // namespace

std::string_view layer_name(Layer layer) {
    switch (layer) {
        case Layer::Default: return "default";
        case Layer::Settings: return "settings";
        case Layer::Env: return "env";
        case Layer::Runtime: return "runtime";
    }
    return "?";
}

VarBase::VarBase(std::string_view name, VarOptions options)
    : name_(name), runOnly_(options.runOnly), envNameOverride_(options.envName) {}

// On a failed parse the layer keeps its earlier value and flag; the warning is the only effect.
void VarBase::assign(std::string_view text, Layer layer, std::string_view source) {
    if (parse(text, layer)) return;
    log::logf(log::kWarn, "cvar", "{}: \"{}\" is not a valid value for {}; ignored", source, text, name_);
}

void VarBase::clearLayer(Layer layer) {
    // Only the flag drops: valueAt still returns the old value, while get falls back to the next
    // lower set layer.
    if (layer != Layer::Default) set_[checked_index(layer)] = false;
}

std::size_t VarBase::checked_index(Layer layer) {
    const auto index = static_cast<std::size_t>(layer);
    if (index >= kLayerCount) {
        log::logf(log::kError, "cvar", "layer {} does not exist", index);
        std::abort();
    }
    return index;
}

template <VarValue T>
Var<T>::Var(std::string_view name, VarOptions options, T defaultValue) : VarBase(name, options) {
    // Needs no mark_set, since the flag of layer 0 starts out true.
    values_[0] = std::move(defaultValue);
}

template <VarValue T>
void Var<T>::set(Layer layer, T value) {
    values_[checked_index(layer)] = std::move(value);
    mark_set(layer);
}

template <VarValue T>
bool Var<T>::parse(std::string_view text, Layer layer) {
    // Checked before the text is parsed, so a bad layer aborts even when the text is invalid too.
    const std::size_t index = checked_index(layer);
    std::optional<T> value = Codec<T>::parse(text);
    if (!value) return false;
    values_[index] = std::move(*value);
    mark_set(layer);
    return true;
}

template <VarValue T>
std::string Var<T>::text(Layer layer) const {
    // The flag decides, because an unset layer's slot still holds a default-constructed or cleared
    // value.
    return isSet(layer) ? Codec<T>::format(values_[checked_index(layer)]) : std::string();
}

template <VarValue T>
const std::string& Var<T>::activeText() {
    // activeLayer yields only 0 to 3, so the index needs no check.
    text_ = Codec<T>::format(values_[static_cast<std::size_t>(activeLayer())]);
    return text_;
}

// The member bodies and Codec are visible only here, so other files link against these. A further
// type needs a Codec, a place in VarValue and a line both here and among the header's extern
// declarations.
template class Var<bool>;
template class Var<std::int32_t>;
template class Var<std::int64_t>;
template class Var<std::string>;
template class Var<double>;

}  // namespace vantor::cvar
