/*
 * Holds the model's published state and the per-model choices kept in QSettings. The constructor
 * takes over the services and loads both preference maps; later reads use the maps, while a
 * changed choice updates its map, is written back with the whole map and is then announced. Which
 * choices count depends on the selected model's controls, so the getters check stored values
 * against them on each call. The plain setters at the end share publish().
 */
#include "ManagerModel.h"

#include "AccountPortal.h"
#include "BuildConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace {

QHash<QString, ProjectOptions> decodeProjectPreferences(const QVariant& stored) {
    if (!stored.isValid())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    QHash<QString, ProjectOptions> result;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<ProjectOptions> options = ProjectOptions::fromJson(it.value());
        // All or nothing: one entry that does not decode discards the others too.
        if (!options)
            return {};
        result.insert(it.key(), *options);
    }
    return result;
}

QHash<QString, QString> decodeQuickPreferences(const QVariant& stored) {
    // The type must match exactly, because toMap() would turn an unsuitable value into an empty
    // map without any sign of it.
    if (!stored.isValid() || stored.typeId() != QMetaType::QVariantMap)
        return {};
    QHash<QString, QString> result;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

} // namespace

QStringList ManagerModel::zorvelModels() {
    return BuildConfig::builtinModels();
}

ManagerModel::ManagerModel(ManagerServices services, QObject* parent)
    : QObject(parent), m_models(zorvelModels()), m_defaults(std::move(services.defaults)),
      m_portal(std::move(services.portal)) {
    m_credential.keyring = std::move(services.keyring);
    m_credential.modelList = std::move(services.modelList);
    // Needs m_defaults, which the initializer list has already set. It fills the maps directly, so
    // no change signal is emitted.
    loadPreferences();
}

// Defined here because the header only forward-declares AccountPortal, and destroying its
// unique_ptr needs the complete type.
ManagerModel::~ManagerModel() = default;

void ManagerModel::loadPreferences() {
    m_projectPreferences = decodeProjectPreferences(m_defaults->value(projectPreferencesKey));
    m_quickPreferences = decodeQuickPreferences(m_defaults->value(quickPreferencesKey));
}

std::optional<ModelControls> ManagerModel::controlsForSelected() const {
    const auto it = m_modelControls.constFind(m_selectedModel);
    if (it == m_modelControls.constEnd())
        return std::nullopt;
    return *it;
}

QStringList ManagerModel::quickEfforts() const {
    const std::optional<ModelControls> controls = controlsForSelected();
    return controls ? controls->efforts() : QStringList{};
}

std::optional<QString> ManagerModel::quickEffort() const {
    const QStringList offered = quickEfforts();
    const auto stored = m_quickPreferences.constFind(m_selectedModel);
    if (stored != m_quickPreferences.constEnd()) {
        // A stored effort that is not offered gives none instead of the "low" default, which is
        // for models without an entry. With "low" and "medium" offered, a stored "high" gives
        // none, and no entry gives "low".
        if (offered.contains(*stored))
            return *stored;
        return std::nullopt;
    }
    if (offered.contains(QStringLiteral("low")))
        return QStringLiteral("low");
    return std::nullopt;
}

void ManagerModel::setQuickEffort(const QString& effort) {
    // An empty effort passes even when no controls are known. It is stored as an entry, which
    // keeps quickEffort() from falling back to "low".
    if (!effort.isEmpty() && !quickEfforts().contains(effort))
        return;
    const auto stored = m_quickPreferences.constFind(m_selectedModel);
    if (stored != m_quickPreferences.constEnd() && *stored == effort)
        return;
    m_quickPreferences.insert(m_selectedModel, effort);
    QVariantMap map;
    for (auto it = m_quickPreferences.begin(); it != m_quickPreferences.end(); ++it)
        map.insert(it.key(), it.value());
    // Stored as a QVariantMap, the only type decodeQuickPreferences() accepts.
    m_defaults->setValue(quickPreferencesKey, map);
    emit quickPreferencesChanged();
}

ProjectOptions ManagerModel::projectOptions() const {
    // A model without an entry starts from default-constructed options, and the stored entry
    // itself is left unchanged by the validation.
    return m_projectPreferences.value(m_selectedModel).validated(controlsForSelected());
}

void ManagerModel::setProjectOptions(const ProjectOptions& options) {
    // Validating before the comparison means that options which come out equal to the stored ones
    // cause neither a write nor a signal.
    const ProjectOptions validated = options.validated(controlsForSelected());
    const auto stored = m_projectPreferences.constFind(m_selectedModel);
    if (stored != m_projectPreferences.constEnd() && *stored == validated)
        return;
    m_projectPreferences.insert(m_selectedModel, validated);
    QJsonObject object;
    for (auto it = m_projectPreferences.begin(); it != m_projectPreferences.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    // One JSON object keyed by model name, saved as bytes that decodeProjectPreferences() parses
    // again at the next start.
    m_defaults->setValue(projectPreferencesKey,
                         QJsonDocument(object).toJson(QJsonDocument::Compact));
    emit projectPreferencesChanged();
}

namespace {
// Writes a published field and announces the change only when the value really changed.
template <typename T, typename V, typename Signal>
void publish(ManagerModel* model, T& member, const V& value, Signal signal) {
    // For optional fields, none and an empty string are different values, so going from one to the
    // other is announced although balanceText() returns an empty string for both.
    if (member == value)
        return;
    // Assigned before the signal, so a directly connected slot that calls the getter already sees
    // the new value.
    member = value;
    emit(model->*signal)();
}
} // namespace

// From here on quickEffort() and projectOptions() answer for the new model, but only
// selectedModelChanged() is emitted, so their listeners must follow that signal as well.
void ManagerModel::setSelectedModel(const QString& v) {
    publish(this, m_selectedModel, v, &ManagerModel::selectedModelChanged);
}
void ManagerModel::setAccountName(const std::optional<QString>& v) {
    publish(this, m_accountName, v, &ManagerModel::accountNameChanged);
}
void ManagerModel::setAccountState(AccountState v) {
    publish(this, m_accountState, v, &ManagerModel::accountStateChanged);
}
void ManagerModel::setBalance(const std::optional<QString>& v) {
    publish(this, m_balance, v, &ManagerModel::balanceChanged);
}
void ManagerModel::setModels(const QStringList& v) {
    publish(this, m_models, v, &ManagerModel::modelsChanged);
}
void ManagerModel::setInstallation(const QString& v) {
    publish(this, m_installation, v, &ManagerModel::installationChanged);
}
void ManagerModel::setIsInstalled(bool v) {
    publish(this, m_isInstalled, v, &ManagerModel::isInstalledChanged);
}
void ManagerModel::setDesktopAvailable(bool v) {
    publish(this, m_desktopAvailable, v, &ManagerModel::desktopAvailableChanged);
}
void ManagerModel::setBusy(bool v) {
    publish(this, m_busy, v, &ManagerModel::busyChanged);
}
void ManagerModel::setStatus(const QString& v) {
    publish(this, m_status, v, &ManagerModel::statusChanged);
}
void ManagerModel::setImportedModel(const std::optional<QString>& v) {
    publish(this, m_importedModel, v, &ManagerModel::importedModelChanged);
}
// New controls can change what quickEffort() and projectOptions() return while the stored choices
// stay as they are: a stored "high" that was not offered is returned again once the selected
// model's controls list it.
void ManagerModel::setModelControls(const QHash<QString, ModelControls>& v) {
    publish(this, m_modelControls, v, &ManagerModel::modelControlsChanged);
}
