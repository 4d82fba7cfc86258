// The Secret Service backend (libsecret, synchronous calls). The calls block on
// D-Bus; each runs its own main-loop iteration, so they are safe on any thread.

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "core/secret/secret_store.hpp"

namespace j4::core::secret {
namespace {

// Takes ownership of a GError and returns its message.
std::string take_message(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Takes ownership of a secret value and returns its bytes.
std::string take_secret_text(SecretValue* value) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  secret_value_unref(value);
  return secret;
}

// The program's schema: entries of other programs never match it. It lives as
// long as the store that uses it (the process-wide store is never destroyed,
// because worker threads may still use it while the process exits).
class CredentialSchema {
 public:
  explicit CredentialSchema(std::string_view application_id)
      : name_(fmt::format("{}.Credential", application_id)) {
    schema_.name = name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  CredentialSchema(const CredentialSchema&) = delete;
  CredentialSchema& operator=(const CredentialSchema&) = delete;
  const SecretSchema* get() const { return &schema_; }

 private:
  std::string name_;
  SecretSchema schema_{};
};

// The attribute table of one entry; the strings must outlive it.
class Attributes {
 public:
  Attributes(const std::string& service, const std::string& user)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

class SecretServiceStore final : public SecretStore {
 public:
  SecretServiceStore(SecretService* service, std::string_view application_id,
                     std::string_view product_name)
      : service_(service), schema_(application_id), product_name_(product_name) {}
  ~SecretServiceStore() override { g_object_unref(service_); }
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  Result<std::optional<std::string>> read(std::string_view service,
                                          std::string_view user) override {
    std::string service_text(service), user_text(user);
    Attributes attributes(service_text, user_text);
    GError* error = nullptr;
    SecretValue* value =
        secret_service_lookup_sync(service_, schema_.get(), attributes.get(), nullptr, &error);
    if (error != nullptr) {
      if (value != nullptr) secret_value_unref(value);
      return fail("reading the Secret Service: " + take_message(error));
    }
    if (value == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(take_secret_text(value));
  }

  // A search without SECRET_SEARCH_UNLOCK lists locked items too, unopened:
  // that is what tells a locked entry from a missing one. (The lookup above
  // tries to unlock first, and a dismissed or impossible prompt leaves it
  // with no value and no error.)
  Result<std::optional<std::string>> read_without_unlock(std::string_view service,
                                                         std::string_view user) override {
    std::string service_text(service), user_text(user);
    Attributes attributes(service_text, user_text);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service_, schema_.get(), attributes.get(),
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
    if (error != nullptr) {
      g_list_free_full(items, g_object_unref);
      return fail("searching the Secret Service: " + take_message(error));
    }
    if (items == nullptr) return std::optional<std::string>();
    // Unlocked items come first, so the first is locked only when all are.
    auto* item = static_cast<SecretItem*>(items->data);
    Result<std::optional<std::string>> result = fail("the credential store entry is locked");
    if (secret_item_get_locked(item) == FALSE) {
      if (SecretValue* value = secret_item_get_secret(item)) {
        result = std::optional<std::string>(take_secret_text(value));
      } else {
        result = fail("the Secret Service gave no secret for the entry");
      }
    }
    g_list_free_full(items, g_object_unref);
    return result;
  }

  Status write(std::string_view service, std::string_view user, std::string_view secret) override {
    std::string service_text(service), user_text(user);
    Attributes attributes(service_text, user_text);
    std::string label = fmt::format("{}: {}", product_name_, user_text);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored =
        secret_service_store_sync(service_, schema_.get(), attributes.get(),
                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (!stored || error != nullptr)
      return fail("writing to the Secret Service: " + take_message(error));
    return {};
  }

  Result<bool> remove(std::string_view service, std::string_view user) override {
    std::string service_text(service), user_text(user);
    Attributes attributes(service_text, user_text);
    GError* error = nullptr;
    gboolean removed =
        secret_service_clear_sync(service_, schema_.get(), attributes.get(), nullptr, &error);
    // FALSE without an error: nothing matched.
    if (error != nullptr) return fail("removing from the Secret Service: " + take_message(error));
    return removed != FALSE;
  }

 private:
  SecretService* service_;
  CredentialSchema schema_;
  std::string product_name_;
};

}  // namespace

Result<std::unique_ptr<SecretStore>> open_secret_service_store(std::string_view application_id,
                                                               std::string_view product_name) {
  GError* error = nullptr;
  // Opening the session makes the service answer now, not at the first entry.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr || error != nullptr) {
    if (service != nullptr) g_object_unref(service);
    return fail("no default credential store: " + take_message(error));
  }
  return std::unique_ptr<SecretStore>(
      new SecretServiceStore(service, application_id, product_name));
}

}  // namespace j4::core::secret
