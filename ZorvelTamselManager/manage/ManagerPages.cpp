/*
 * Holds the order, titles and symbol names of the pages and destinations as plain functions
 * without state. The list from all() is the base: fromTitle() searches it, and digit() and the
 * toolbar's button lookup go by a page's position in it, so reordering it moves buttons and
 * shortcuts together.
 */
#include "ManagerPages.h"

namespace ManagerPages {

QList<ManagerPage> all() {
    return {ManagerPage::overview, ManagerPage::integrations, ManagerPage::account};
}

QString title(ManagerPage page) {
    switch (page) {
    case ManagerPage::overview:
        return QStringLiteral("总览");
    case ManagerPage::integrations:
        return QStringLiteral("模型接入");
    case ManagerPage::account:
        return QStringLiteral("账号与余额");
    }
    // Reached only by a value outside the enumerators, which gets an empty title.
    return {};
}

QString symbol(ManagerPage page) {
    switch (page) {
    case ManagerPage::overview:
        return QStringLiteral("square.grid.2x2");
    case ManagerPage::integrations:
        return QStringLiteral("terminal");
    case ManagerPage::account:
        return QStringLiteral("person.crop.circle");
    }
    return {};
}

std::optional<ManagerPage> fromTitle(const QString& text) {
    for (ManagerPage page : all()) {
        if (title(page) == text)
            return page;
    }
    return std::nullopt;
}

QChar digit(ManagerPage page) {
    // Position 0 gives '1', so account at position 2 gives '3'. A single character is enough for
    // up to nine pages.
    return QChar(u'1' + char16_t(all().indexOf(page)));
}

QList<Destination> destinations() {
    return {Destination::cli, Destination::desktop};
}

QString title(Destination destination) {
    return destination == Destination::desktop ? QStringLiteral("Codex 桌面版")
                                               : QStringLiteral("Codex CLI");
}

QString subtitle(Destination destination) {
    return destination == Destination::desktop ? QStringLiteral("OpenAI 官方 Mac 应用")
                                               : QStringLiteral("OpenAI 官方终端智能体");
}

QString symbol(Destination destination) {
    return destination == Destination::desktop ? QStringLiteral("macwindow")
                                               : QStringLiteral("terminal");
}

} // namespace ManagerPages
