#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// The empty state of the panel's areas: a symbol, a title and an optional description, centred
// in all the room it is given.
class ArtifactEmptyState : public QWidget {
    Q_OBJECT
public:
    ArtifactEmptyState(const QString& title, const QString& systemImage,
                       const std::optional<QString>& description = std::nullopt,
                       QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString systemImage() const { return m_systemImage; }
    std::optional<QString> description() const { return m_description; }

private:
    QString m_title;
    QString m_systemImage;
    std::optional<QString> m_description;
};
