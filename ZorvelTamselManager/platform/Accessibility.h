#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;

// One object of another application's accessibility tree on the AT-SPI bus. Every read is a
// synchronous call into that application, bounded by the bus time-out (0.4 s); a read that fails
// or times out gives the empty value. A null element reads as empty and refuses every action.
// Main thread only.
class AccessibleElement {
public:
    AccessibleElement() = default;

    bool isNull() const { return !m_object; }

    // The role under the names the window tools use ("AXButton", "AXTextField", "AXTextArea",
    // "AXWindow", "AXCheckBox", "AXLink", "AXComboBox"); any other role keeps the bus's own name.
    QString role() const;
    // A password field: its text is never read and it is never acted on.
    bool secure() const;
    QString name() const;
    QString description() const;
    // The text of an object that has one, at most its first `limit` characters; always empty for a
    // password field.
    QString text(int limit) const;

    // Up to `limit` children, in order.
    QList<AccessibleElement> children(int limit) const;
    // The nearest frame, window or dialog above this element; null when there is none.
    AccessibleElement window() const;

    // Performs the element's press action ("Press", "Click" or "Activate"); false when it has none
    // or the application refused it.
    bool press() const;
    // Replaces the element's whole text; false when it is not editable or the application refused.
    bool setText(const QString& text) const;

    // Forgets what the bus client remembers of this element and everything under it, so the next
    // reads ask the application again.
    void clearCache() const;

    // The same object: the same bus connection and object path.
    bool operator==(const AccessibleElement& other) const;

private:
    friend class Accessibility;
    explicit AccessibleElement(AtspiAccessible* owned);

    std::shared_ptr<AtspiAccessible> m_object;
};

// An application registered on the accessibility bus that has a window.
struct DesktopApplication {
    qint64 pid = 0;
    QString executable; // the file name of its program
    std::optional<QString> name;

    bool operator==(const DesktopApplication&) const = default;
};

// The accessibility bus of the desktop session. Applications register on it only when it was on
// when they started. This process is left out of every listing before anything is asked of it:
// a synchronous call into our own main thread would wait out the time-out.
class Accessibility {
public:
    // The bus answers and accessibility is switched on.
    static bool enabled();
    // Switches accessibility on (the desktop's own setting); true when it is on afterwards.
    static bool enable();

    // The applications with a frame, window or dialog, in the bus's order, except this process
    // and other copies of this program.
    static QList<DesktopApplication> applications();
    // The application element of a listed application while the same program still runs there.
    static AccessibleElement application(const DesktopApplication& app);
    // The application's own focused window: the window it activated last, while it is still one
    // of its windows and shows; else a window it marks active (activated before activations were
    // followed); else its first showing frame. Null when it has none of these.
    static AccessibleElement activeWindow(const AccessibleElement& application);
    // Starts following every application's window activations when the bus is on (the first
    // listing of applications starts it too). Cheap: one registration per process; activations
    // then arrive through the event loop.
    static void followWindowActivations();

    // The process still runs the program it ran when it was listed.
    static bool runs(qint64 pid, const QString& executable);

    // A bus role name under the window tools' names (see AccessibleElement::role()).
    static QString mappedRole(const QString& busRole, bool multiLine);
};
