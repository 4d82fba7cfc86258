// What the desktop portal sends about the colour scheme, as values from the
// session bus: the Read reply and the SettingChanged signal's parameters, of
// any type and any bytes (read without trust, as the bus library does). A
// reply gives a scheme and a signal one or none, the same for a value and its
// normal form; only a "(v)" reply gives more than Unknown, and only a "(ssv)"
// signal that names "org.freedesktop.appearance" "color-scheme" gives one at
// all, the scheme a reply of its value gives. Built from a number: 0 is no
// preference, 1 dark, 2 light, any other Unknown, read through up to four
// further variants around it and not through five; a value of another type is
// Unknown.

#include <fuzzer/FuzzedDataProvider.h>
#include <gio/gio.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "fuzz_check.hpp"
#include "ui/color_scheme.hpp"

namespace {

namespace ui = j4::ui;
using ui::SystemColorScheme;

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

struct VariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// Takes ownership of a new (floating) value.
Variant hold(GVariant* value) { return Variant(g_variant_ref_sink(value)); }

void check_any(GVariant* value) {
  const SystemColorScheme from_reply = ui::scheme_of_read_reply(value);
  const auto from_signal = ui::scheme_of_setting_changed(value);
  const Variant normal(g_variant_get_normal_form(value));
  FUZZ_CHECK(ui::scheme_of_read_reply(normal.get()) == from_reply);
  FUZZ_CHECK(ui::scheme_of_setting_changed(normal.get()) == from_signal);

  if (g_variant_is_of_type(value, G_VARIANT_TYPE("(v)"))) {
    // The signal that carries the reply's value says the same.
    const Variant inner(g_variant_get_child_value(value, 0));
    const Variant boxed(g_variant_get_variant(inner.get()));
    const Variant signal = hold(g_variant_new("(ssv)", kNamespace, kKey, boxed.get()));
    FUZZ_CHECK(ui::scheme_of_setting_changed(signal.get()) == from_reply);
  } else {
    FUZZ_CHECK(from_reply == SystemColorScheme::Unknown);
  }

  if (!g_variant_is_of_type(value, G_VARIANT_TYPE("(ssv)"))) {
    FUZZ_CHECK(!from_signal);
    return;
  }
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* boxed = nullptr;
  g_variant_get(value, "(&s&sv)", &ns, &key, &boxed);
  const Variant held(boxed);
  const bool ours = std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0;
  FUZZ_CHECK(from_signal.has_value() == ours);
  if (ours) {
    const Variant reply = hold(g_variant_new("(v)", held.get()));
    FUZZ_CHECK(*from_signal == ui::scheme_of_read_reply(reply.get()));
  }
}

// A value the portal could send: a type string, a NUL, then the value's bytes.
void check_serialised(std::string_view input) {
  const auto nul = input.find('\0');
  if (nul == std::string_view::npos) return;
  const std::string type(input.substr(0, nul));
  if (!g_variant_type_string_is_valid(type.c_str()) ||
      !g_variant_type_is_definite(G_VARIANT_TYPE(type.c_str()))) {
    return;  // no value has that type
  }
  const std::string_view bytes = input.substr(nul + 1);
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  const Variant value =
      hold(g_variant_new_from_bytes(G_VARIANT_TYPE(type.c_str()), data, /*trusted=*/FALSE));
  g_bytes_unref(data);
  check_any(value.get());
}

// The portal's documented values: 0 no preference, 1 dark, 2 light.
SystemColorScheme documented(std::uint32_t setting) {
  constexpr SystemColorScheme kValues[] = {SystemColorScheme::NoPreference,
                                           SystemColorScheme::PreferDark,
                                           SystemColorScheme::PreferLight};
  return setting < std::size(kValues) ? kValues[setting] : SystemColorScheme::Unknown;
}

void check_built(FuzzedDataProvider& input) {
  const std::uint32_t setting = input.ConsumeBool() ? input.ConsumeIntegralInRange(0u, 3u)
                                                    : input.ConsumeIntegral<std::uint32_t>();
  const int wrapping = input.ConsumeIntegralInRange(0, 7);
  const int kind = input.ConsumeIntegralInRange(0, 4);
  GVariant* value = nullptr;
  switch (kind) {
    case 0:
      value = g_variant_new_int32(static_cast<std::int32_t>(setting));
      break;
    case 1:
      value = g_variant_new_uint64(setting);
      break;
    case 2:
      value = g_variant_new_string(input.PickValueInArray({"dark", "1", ""}));
      break;
    default:
      value = g_variant_new_uint32(setting);
      break;
  }
  for (int i = 0; i < wrapping; ++i) value = g_variant_new_variant(value);
  const bool a_number = kind >= 3;
  const SystemColorScheme expected =
      a_number && wrapping <= 4 ? documented(setting) : SystemColorScheme::Unknown;

  const Variant held = hold(value);
  const Variant reply = hold(g_variant_new("(v)", held.get()));
  FUZZ_CHECK(ui::scheme_of_read_reply(reply.get()) == expected);

  const std::string ns = input.ConsumeBool() ? kNamespace : input.ConsumeRandomLengthString(40);
  const std::string key = input.ConsumeBool() ? kKey : input.ConsumeRandomLengthString(20);
  if (!g_utf8_validate(ns.data(), static_cast<gssize>(ns.size()), nullptr) ||
      !g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) {
    return;  // no D-Bus string
  }
  const Variant signal = hold(g_variant_new("(ssv)", ns.c_str(), key.c_str(), held.get()));
  const auto from_signal = ui::scheme_of_setting_changed(signal.get());
  if (ns == kNamespace && key == kKey) {
    FUZZ_CHECK(from_signal == expected);
  } else {
    FUZZ_CHECK(!from_signal);
  }
  check_any(reply.get());
  check_any(signal.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && (data[0] == '(' || data[0] == 'v')) {
    check_serialised(j4::fuzz::as_text({data, size}));
    return 0;
  }
  FuzzedDataProvider input(data, size);
  check_built(input);
  return 0;
}
