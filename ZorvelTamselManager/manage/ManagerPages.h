#pragma once

#include <QList>
#include <QString>

#include <optional>

// The three management pages, in toolbar order; the order gives each its shortcut digit.
enum class ManagerPage { overview, integrations, account };

// Where the integration card connects the account: the CLI or the desktop application.
enum class Destination { cli, desktop };

namespace ManagerPages {

QList<ManagerPage> all();
// The page's title, which also names it.
QString title(ManagerPage page);
QString symbol(ManagerPage page);
// The page of exactly one of the three titles; none for any other text.
std::optional<ManagerPage> fromTitle(const QString& title);
// The digit of Ctrl+Shift that shows the page: "1" for the first.
QChar digit(ManagerPage page);

QList<Destination> destinations();
// The segment's text and the card's title.
QString title(Destination destination);
QString subtitle(Destination destination);
QString symbol(Destination destination);

} // namespace ManagerPages
