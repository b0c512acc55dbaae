/*
 * Turns a model's tool calls into reads of, and actions on, one application's active window. A
 * listing walks the element tree, stores the listed elements under new identifiers and remembers
 * the window they came from. A click or text replacement looks its control up in that store,
 * compares it with the remembered window, asks the user, and repeats the checks before acting. An
 * action therefore needs an earlier listing, and an attempted one empties the store, so the next
 * action needs another listing.
 */
#include "WindowTools.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

const QString inspectName = QStringLiteral("inspect_window");
const QString clickName = QStringLiteral("click_control");
const QString setTextName = QStringLiteral("set_text");

// The sentences fall into two groups: those about a changed target or window, a control that takes
// no text and the outcome of an action are returned as plain text, so the model can react;
// `declined`, `unreachable` and `noWindow` are wrapped in a QuickError and end the task.
const QString targetChanged = QStringLiteral("目标已变化，请重新读取窗口。");
const QString notEditable = QStringLiteral("这个控件不能输入文字。");
const QString windowChanged = QStringLiteral("窗口已变化，请重新读取。");
const QString actionDone = QStringLiteral("已操作，请重新读取窗口验证结果。");
const QString actionRefused = QStringLiteral("应用未接受这项操作。");
const QString declined = QStringLiteral("你已取消这次操作。");
const QString unreachable = QStringLiteral("请确认目标应用仍在运行，并已开启无障碍支持。");
const QString noWindow = QStringLiteral("目标应用没有可读取的活动窗口。");
const QString partialListing = QStringLiteral("（仅显示部分窗口元素）");

// Text read for a label before it is cut: enough for any label of `labelLength` characters but
// the most contrived, without pulling a whole document over the bus.
constexpr int textReadLimit = 2000;

// Roles that earn a line even without a label; an element of another role is listed when it has
// one.
bool listedRole(const QString& role) {
    static const QStringList roles = {QStringLiteral("AXButton"), QStringLiteral("AXLink"),
                                      QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                      QStringLiteral("AXCheckBox")};
    return roles.contains(role);
}

// Not a subset of `listedRole`: a combo box can take text, but gets an identifier only when it has
// a label.
bool editableRole(const QString& role) {
    static const QStringList roles = {QStringLiteral("AXTextArea"), QStringLiteral("AXTextField"),
                                      QStringLiteral("AXComboBox")};
    return roles.contains(role);
}

// The first `count` user-perceived characters.
QString firstCharacters(const QString& text, int count) {
    // Cutting at grapheme boundaries keeps a surrogate pair or a letter with combining marks
    // whole. A text with fewer than `count` characters runs out of boundaries (-1) and is returned
    // as it is.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    return text.left(finder.position());
}

// Every parameter is declared as a string and as required; an empty list gives a function without
// arguments.
QJsonObject function(const QString& name, const QString& description,
                     const QList<std::pair<QString, QString>>& parameters) {
    QJsonObject properties;
    QJsonArray required;
    for (const auto& [parameter, meaning] : parameters) {
        properties.insert(parameter, QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                                 {QStringLiteral("description"), meaning}});
        required.append(parameter);
    }
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("parameters"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                     {QStringLiteral("properties"), properties},
                     {QStringLiteral("required"), required},
                     {QStringLiteral("additionalProperties"), false}}},
    };
}

} // namespace

WindowTools::WindowTools(DesktopApplication app, QString targetName,
                         ActionConfirmation& confirmation)
    : m_app(std::move(app)), m_targetName(std::move(targetName)), m_confirmation(confirmation) {}

const QJsonArray& WindowTools::definitions() {
    static const QJsonArray tools = {
        function(inspectName,
                 QStringLiteral("Read accessible labels and control IDs from the selected app's "
                                "focused window."),
                 {}),
        function(clickName, QStringLiteral("Press a visible control after the user confirms."),
                 {{QStringLiteral("id"), QStringLiteral("Current control ID")}}),
        function(setTextName,
                 QStringLiteral("Replace the text of an editable, non-password field after "
                                "confirmation."),
                 {{QStringLiteral("id"), QStringLiteral("Current control ID")},
                  {QStringLiteral("text"), QStringLiteral("Text to enter")}}),
    };
    return tools;
}

QString WindowTools::label(const AccessibleElement& element) {
    for (const QString& candidate :
         {element.name(), element.description(), element.text(textReadLimit)}) {
        if (!candidate.isEmpty())
            return firstCharacters(candidate, labelLength);
    }
    return {};
}

// Run again for each listing and twice around an action, so that a closed application or another
// active window is noticed. The process and accessibility are checked before the element tree is
// asked for anything.
std::variant<AccessibleElement, QuickError> WindowTools::window() const {
    if (!Accessibility::runs(m_app.pid, m_app.executable) || !Accessibility::enabled())
        return QuickError(QuickFailure{unreachable});
    const AccessibleElement application = Accessibility::application(m_app);
    if (application.isNull())
        return QuickError(QuickFailure{unreachable});
    const AccessibleElement window = Accessibility::activeWindow(application);
    if (window.isNull())
        return QuickError(QuickFailure{noWindow});
    return window;
}

// When no window can be read, this returns before touching the store, so the previous listing and
// its number stay as they were.
WindowTools::Result WindowTools::inspect() {
    const auto found = window();
    if (const QuickError* error = std::get_if<QuickError>(&found))
        return *error;
    const AccessibleElement& shown = std::get<AccessibleElement>(found);
    // Labels and children may have changed since the last listing.
    shown.clearCache();

    m_controls.clear();
    m_inspectedWindow = shown;
    // The number goes into each identifier, so one from an older listing cannot match an element
    // of this one.
    ++m_generation;

    QList<AccessibleElement> queue{shown};
    QStringList lines;
    QElapsedTimer clock;
    clock.start();
    qsizetype next = 0;
    // Breadth first: visited elements stay in the queue and `next` moves past them, so controls
    // near the window's root come first when a bound ends the walk.
    while (next < mostVisited && next < queue.size() && lines.size() < mostLines &&
           clock.elapsed() < listingTimeMs) {
        const AccessibleElement element = queue.at(next);
        ++next;
        // Skips the children as well, since they are queued at the end of the loop body.
        if (element.secure())
            continue;
        const QString role = element.role();
        const QString text = label(element);
        if (!text.isEmpty() || listedRole(role)) {
            // `next` is already advanced, so positions start at 1: the window itself, if listed in
            // the third listing, is "3.1". Skipped elements use up positions too, which leaves
            // gaps.
            const QString id = QString::number(m_generation) + u'.' + QString::number(next);
            m_controls.insert(id, element);
            lines.append(id + u' ' + role + u' ' + text);
        }
        // Passes on the room left: with 480 elements queued, 20 more are asked for.
        queue.append(element.children(int(mostQueued - queue.size())));
    }
    // Also covers children cut off by the queue bound: a queue filled to 500 always has unvisited
    // elements, as at most 450 are visited.
    if (next < queue.size())
        lines.append(partialListing);
    return lines.join(u'\n');
}

std::variant<AccessibleElement, QString, QuickError>
WindowTools::listedControl(const QString& name, const QMap<QString, QString>& args) {
    if (name != clickName && name != setTextName)
        return targetChanged;
    const auto id = args.constFind(QStringLiteral("id"));
    if (id == args.constEnd())
        return targetChanged;
    // value() yields a default-constructed element for an unknown identifier and adds nothing to
    // the store.
    const AccessibleElement element = m_controls.value(*id);
    if (element.isNull() || element.secure() || m_inspectedWindow.isNull())
        return targetChanged;
    const auto current = window();
    if (const QuickError* error = std::get_if<QuickError>(&current))
        return *error;
    if (!(std::get<AccessibleElement>(current) == m_inspectedWindow))
        return targetChanged;
    // The active window being the same is not enough: the control itself may have left it since
    // the listing.
    const AccessibleElement itsWindow = element.window();
    if (itsWindow.isNull() || !(itsWindow == m_inspectedWindow))
        return targetChanged;
    return element;
}

// The arguments are taken by value because the coroutine is suspended while the user decides, and
// references could dangle by then.
QCoro::Task<WindowTools::Result> WindowTools::call(QString name, QMap<QString, QString> args,
                                                   CancelToken cancel) {
    if (cancel.isCancelled())
        co_return QuickError::cancelled();
    if (name == inspectName)
        co_return inspect();

    const auto found = listedControl(name, args);
    if (const QString* answer = std::get_if<QString>(&found))
        co_return *answer;
    if (const QuickError* error = std::get_if<QuickError>(&found))
        co_return *error;
    const AccessibleElement element = std::get<AccessibleElement>(found);

    // Kept for the comparison after the question, so that the control acted on still carries the
    // label the user was shown.
    const QString remembered = label(element);
    const bool setting = name == setTextName;
    const auto text = args.constFind(QStringLiteral("text"));
    const QString requested = text == args.constEnd() ? QString() : *text;
    const QString role = element.role();
    // A missing "text" is turned away, but an empty one passes and asks to replace the content
    // with nothing.
    if (setting && (!editableRole(role) || text == args.constEnd()))
        co_return notEditable;

    ActionQuestion question;
    question.message = setting ? QStringLiteral("允许替换这个输入框的内容？")
                               : QStringLiteral("允许点击这个控件？");
    question.informativeText = m_targetName + QStringLiteral(" · ") + role + u' ' + remembered;
    if (setting)
        question.proposedText = requested;
    const bool allowed = co_await confirmAction(m_confirmation, question);
    if (!allowed)
        co_return QuickError(QuickFailure{declined});
    // Cancelling may have happened during the wait. A refusal is tested first, so it is reported
    // as declined even if the task was cancelled too.
    if (cancel.isCancelled())
        co_return QuickError::cancelled();

    // The application may have changed anything while the user was deciding: read afresh.
    element.clearCache();
    m_inspectedWindow.clearCache();
    // Tested here ahead of window(), which would report a process that has ended as an error and
    // end the task; this way the model gets a text answer.
    if (!Accessibility::runs(m_app.pid, m_app.executable))
        co_return windowChanged;
    const auto current = window();
    if (const QuickError* error = std::get_if<QuickError>(&current))
        co_return *error;
    // A button that read "Save" in the question and reads "Delete" now is not pressed.
    if (!(std::get<AccessibleElement>(current) == m_inspectedWindow) || element.secure() ||
        label(element) != remembered)
        co_return windowChanged;
    const AccessibleElement itsWindow = element.window();
    if (itsWindow.isNull() || !(itsWindow == m_inspectedWindow))
        co_return windowChanged;

    // Nothing is awaited between the checks above and this call, so no other work of this thread
    // can come in between.
    const bool accepted = setting ? element.setText(requested) : element.press();
    // Done even when the application refused, since the attempt may still have altered the window.
    m_controls.clear();
    co_return accepted ? actionDone : actionRefused;
}
