#pragma once
// Configuration variables: named, typed values of static lifetime whose current value comes from
// the highest of four layers that holds one. Registration, the environment layer and the
// settings file live in cvar_registry.hpp.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantor::cvar {

enum class Layer : std::uint8_t {
    Default = 0,   // the declaration; always set
    Settings = 1,  // the settings file and the program's own settings changes
    Env = 2,       // the environment, read at registration
    Runtime = 3,   // a change for this run only
};
inline constexpr std::size_t kLayerCount = 4;

// "default", "settings", "env", "runtime", or "?" for any other value.
std::string_view layer_name(Layer layer);

struct VarOptions {
    bool runOnly = false;           // never read from or written to the settings file
    std::string_view envName = {};  // empty: derived from the name at registration
};

class VarBase {
public:
    VarBase(std::string_view name, VarOptions options);
    virtual ~VarBase() = default;
    VarBase(const VarBase&) = delete;
    VarBase& operator=(const VarBase&) = delete;

    // Stores the parsed text in the layer and sets it; a text that does not parse changes nothing.
    virtual bool parse(std::string_view text, Layer layer) = 0;
    // The printed value of the layer, or the empty text when the layer is not set.
    virtual std::string text(Layer layer) const = 0;
    // The printed active value; the next call overwrites the returned text.
    virtual const std::string& activeText() = 0;

    // parse, with a warning on channel "cvar" naming the source when the text does not parse.
    void assign(std::string_view text, Layer layer, std::string_view source);

    const std::string& name() const { return name_; }
    bool runOnly() const { return runOnly_; }
    // Empty until the variable is registered.
    const std::string& envName() const { return envName_; }
    bool isSet(Layer layer) const { return set_[checked_index(layer)]; }
    Layer activeLayer() const {
        for (std::size_t index = kLayerCount - 1; index > 0; --index) {
            if (set_[index]) return static_cast<Layer>(index);
        }
        return Layer::Default;
    }
    // Layer 0 stays set, so a variable always has a value.
    void clearLayer(Layer layer);

protected:
    // Aborts on a layer outside 0 to 3: such a number is a programming error, never user input.
    static std::size_t checked_index(Layer layer);
    void mark_set(Layer layer) { set_[checked_index(layer)] = true; }

private:
    friend void register_var(VarBase& variable);

    std::string name_;
    bool runOnly_;
    std::string envNameOverride_;
    std::string envName_;
    std::array<bool, kLayerCount> set_{true, false, false, false};
};

template <class T>
concept VarValue = std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> ||
                   std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::string> || std::is_same_v<T, double>;

// Instantiated in cvar.cpp for bool, std::int32_t, std::int64_t, std::string and double.
template <VarValue T>
class Var final : public VarBase {
public:
    Var(std::string_view name, VarOptions options, T defaultValue);

    T get() const { return values_[static_cast<std::size_t>(activeLayer())]; }
    T valueAt(Layer layer) const { return values_[checked_index(layer)]; }
    // The program's own settings changes: no parsing, no registry lock.
    void set(Layer layer, T value);

    bool parse(std::string_view text, Layer layer) override;
    std::string text(Layer layer) const override;
    const std::string& activeText() override;

private:
    std::array<T, kLayerCount> values_{};
    std::string text_;
};

extern template class Var<bool>;
extern template class Var<std::int32_t>;
extern template class Var<std::int64_t>;
extern template class Var<std::string>;
extern template class Var<double>;

}  // namespace vantor::cvar
