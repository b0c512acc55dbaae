// libsecret pulls in gio, which has a struct member named `signals`: it must come before any Qt
// header defines that word away.
#include <libsecret/secret.h>

#include "Keyring.h"

#include <memory>

namespace {

// Lookups match on "service" and "account" only, not on the schema name, so the item is the same
// one that `secret-tool lookup service S account A` reads. The generic name is the one
// `secret-tool store` records, so an item stored by hand carries the same attributes as ours.
const SecretSchema schema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() { g_clear_error(&error); }
    bool failed() const { return error != nullptr; }
};

struct HashTableFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableFree>;

struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct ValueFree {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

Attributes attributesOf(const KeyringQuery& query) {
    // The table owns copies of its keys and values.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"),
                        g_strdup(query.service.toUtf8().constData()));
    g_hash_table_insert(table.get(), g_strdup("account"),
                        g_strdup(query.account.toUtf8().constData()));
    return table;
}

struct ServiceRef {
    SecretService* service = nullptr;
    ~ServiceRef() {
        if (service)
            g_object_unref(service);
    }
};

// The session's Secret Service and the items that match a query.
struct Search {
    ServiceRef service;
    ItemList items;
};

// False when the service cannot be reached or refuses the search. `SECRET_SEARCH_UNLOCK` unlocks
// what it finds, so that its secret can be replaced or the item deleted; without
// `SECRET_SEARCH_LOAD_SECRETS` nothing of a secret crosses the bus.
bool search(const KeyringQuery& query, SecretSearchFlags flags, Search& out) {
    ErrorSlot connect;
    // libsecret keeps one shared connection; this returns a new reference to it.
    out.service.service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &connect.error);
    if (!out.service.service)
        return false;
    ErrorSlot lookup;
    const Attributes attributes = attributesOf(query);
    out.items.reset(secret_service_search_sync(out.service.service, &schema, attributes.get(),
                                               flags, nullptr, &lookup.error));
    return !lookup.failed();
}

const auto everyMatch = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);

} // namespace

Keyring::Status SecretServiceKeyring::save(const KeyringQuery& query, const QString& label,
                                           const QByteArray& secret) {
    Search found;
    if (!search(query, everyMatch, found))
        return Status::failed;
    const std::unique_ptr<SecretValue, ValueFree> value(
        secret_value_new(secret.constData(), secret.size(), "text/plain"));
    if (found.items) {
        for (GList* it = found.items.get(); it; it = it->next) {
            ErrorSlot update;
            if (!secret_item_set_secret_sync(SECRET_ITEM(it->data), value.get(), nullptr,
                                             &update.error))
                return Status::failed;
        }
        return Status::ok;
    }
    const Attributes attributes = attributesOf(query);
    ErrorSlot add;
    if (!secret_service_store_sync(found.service.service, &schema, attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(),
                                   value.get(), nullptr, &add.error))
        return Status::failed;
    return Status::ok;
}

Keyring::Status SecretServiceKeyring::find(const KeyringQuery& query) {
    Search found;
    if (!search(query, SECRET_SEARCH_NONE, found))
        return Status::failed;
    return found.items ? Status::ok : Status::notFound;
}

Keyring::Status SecretServiceKeyring::remove(const KeyringQuery& query) {
    Search found;
    if (!search(query, everyMatch, found))
        return Status::failed;
    if (!found.items)
        return Status::notFound;
    for (GList* it = found.items.get(); it; it = it->next) {
        ErrorSlot removal;
        if (!secret_item_delete_sync(SECRET_ITEM(it->data), nullptr, &removal.error))
            return Status::failed;
    }
    return Status::ok;
}
