/*
 * Drives ManagerChat through selection, archiving, folder choice, the native session, the artifact
 * workspace and changes of account. Rules about a single action sit in a table of cases, each with
 * an arrange, an act and a check step run on a fresh controller with three conversations; the
 * other groups are written out as tests. State goes in through the probe and panel answers come
 * from the test. Results are read from the controller, the recording fakes or the history file.
 * Reading that file through written() shuts the controller down, so it belongs after the other
 * actions of a case.
 */
#include "HistoryFile.h"
#include "ManagerChatFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <functional>

namespace {

// The controller with one account's three conversations: two project tasks and a quick question
// whose model is not in the model list.
class Controller : public ManagerChatFixture {
public:
    Controller() {
        // The folders are real because opening the native session and finding the workspace look
        // at the disk.
        QDir().mkpath(path(QStringLiteral("proj-a")));
        QDir().mkpath(path(QStringLiteral("proj-b")));
        QDir().mkpath(path(QStringLiteral("other")));
        chat.setAccount(QStringLiteral("alice"));
        // The controller's account and the model's are separate, and openNative() does nothing
        // unless they agree.
        model.setAccountName(QStringLiteral("alice"));
        project = thread(QStringLiteral("A"), folderUrl(QStringLiteral("proj-a")),
                         QStringLiteral("gpt-6-astra"));
        quick = thread(QStringLiteral("Q"), folderUrl(QStringLiteral("proj-b")),
                       QStringLiteral("retired-model"), true);
        second = thread(QStringLiteral("B"), folderUrl(QStringLiteral("proj-b")),
                        QStringLiteral("gpt-6-luna"));
        // Goes in after the account, because setting an account shows that account's stored list
        // and would replace this one. Cases rely on the order: index 0 is project and index 2 is
        // second.
        ManagerChatProbe::setThreads(chat, {project, quick, second});
    }

    QUrl folderUrl(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    QUrl someFile() {
        const QString file = path(QStringLiteral("notes.txt"));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return QUrl::fromLocalFile(file);
    }
    // Chooses `name` in the folder panel.
    void chooseFolder(const QString& name) {
        chat.chooseFolder();
        panels.answer({folderUrl(name)});
    }
    // Waits for what was queued and reads the owner's file back; empty when there is none.
    std::optional<QList<ChatThread>> written() {
        chat.shutdown();
        // Needs an account to be set, since historyPath() has a value to dereference just in that
        // case.
        QFile file(*chat.historyPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // A file that cannot be decoded also comes back without a value, the same as no file.
        return HistoryFile::decode(file.readAll());
    }
    // The id must be in the list; there is no result for an unknown one. What comes back is a
    // copy, so call this again after a change.
    ChatThread listed(const QUuid& id) const {
        const QList<ChatThread> all = chat.threads();
        return *std::find_if(all.cbegin(), all.cend(),
                             [&](const ChatThread& t) { return t.id == id; });
    }

    ChatThread project, quick, second;
    // Shared, because the controller holds it during a turn while the test keeps its own pointer
    // to read the number of stops.
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
};

// The steps are functions outside the fixture class and reach it through its public members, which
// is why Controller keeps everything public.
struct Case {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits and underscores.
    const char* name;
    std::function<void(Controller&)> arrange;
    std::function<void(Controller&)> act;
    std::function<void(Controller&)> check;
};

void nothing(Controller&) {}

// Names the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Built before any fixture exists, so a row holds a name and functions that capture nothing. Paths
// and conversations come from the controller passed to each step.
const Case cases[] = {
    {"ReselectingKeepsDraftAttachmentsAndTool",
     [](Controller& c) {
         c.chat.select(c.project.id);
         c.chat.setDraft(QStringLiteral("draft"));
         ASSERT_TRUE(c.chat.attach({c.someFile()}));
         c.chat.selectTool(AppTool::Kind::browser);
     },
     [](Controller& c) { c.chat.select(c.project.id); },
     [](Controller& c) {
         // Selecting the conversation that is already selected leaves the composer alone. The next
         // case selects a different one, which empties these same three things.
         EXPECT_EQ(c.chat.draft(), QStringLiteral("draft"));
         EXPECT_EQ(c.chat.attachedFiles().size(), 1);
         EXPECT_EQ(c.chat.tool(), AppTool(AppTool::Kind::browser));
     }},
    {"SelectingQuickConversationKeepsFolder",
     [](Controller& c) {
         // This folder belongs to neither conversation, so the check can tell a folder that was
         // kept from one taken over from the quick conversation.
         c.chooseFolder(QStringLiteral("other"));
         c.chat.setDraft(QStringLiteral("draft"));
         c.chat.selectTool(AppTool::Kind::computer);
         ASSERT_TRUE(c.chat.attach({c.someFile()}));
     },
     [](Controller& c) { c.chat.select(c.quick.id); },
     [](Controller& c) {
         EXPECT_EQ(c.chat.selectedID(), c.quick.id);
         EXPECT_TRUE(c.chat.quickMode());
         EXPECT_EQ(c.chat.folder(), c.folderUrl(QStringLiteral("other")));
         EXPECT_EQ(c.chat.draft(), QString());
         EXPECT_EQ(c.chat.tool(), std::nullopt);
         EXPECT_TRUE(c.chat.attachedFiles().isEmpty());
         // The quick conversation does carry a project URL, but it must not be offered as the
         // selected project.
         EXPECT_EQ(c.chat.selectedProject(), std::nullopt);
     }},
    {"SelectingProjectConversationSetsFolderAndLeavesQuickMode",
     [](Controller& c) { c.chat.setQuickMode(true); },
     [](Controller& c) { c.chat.select(c.project.id); },
     [](Controller& c) {
         EXPECT_FALSE(c.chat.quickMode());
         // Here the folder follows the conversation, unlike in the quick case above.
         EXPECT_EQ(c.chat.folder(), c.project.project);
         EXPECT_EQ(c.chat.selectedProject(), c.project.project);
         EXPECT_EQ(c.chat.messages(), c.project.messages);
     }},
    {"ModelInTheListMovesThePicker", nothing, [](Controller& c) { c.chat.select(c.project.id); },
     [](Controller& c) { EXPECT_EQ(c.model.selectedModel(), QStringLiteral("gpt-6-astra")); }},
    {"ModelNotInTheListKeepsThePicker",
     [](Controller& c) { c.model.setSelectedModel(QStringLiteral("gpt-6-luna")); },
     [](Controller& c) { c.chat.select(c.quick.id); },
     [](Controller& c) {
         EXPECT_EQ(c.chat.selectedID(), c.quick.id);
         // The conversation opens although its model is not in the list, and the picker keeps the
         // model chosen in the arrange step.
         EXPECT_EQ(c.model.selectedModel(), QStringLiteral("gpt-6-luna"));
     }},
    {"SelectingAnUnknownConversationChangesNothing",
     [](Controller& c) { c.chat.setDraft(QStringLiteral("draft")); },
     [](Controller& c) { c.chat.select(QUuid::createUuid()); },
     [](Controller& c) {
         EXPECT_EQ(c.chat.selectedID(), std::nullopt);
         EXPECT_EQ(c.chat.draft(), QStringLiteral("draft"));
     }},
    {"ArchivingAnotherConversationKeepsTheSelectionAndWritesAtOnce",
     [](Controller& c) { c.chat.select(c.project.id); },
     [](Controller& c) { c.chat.setArchived(true, c.second.id); },
     [](Controller& c) {
         EXPECT_EQ(c.chat.selectedID(), c.project.id);
         // Has to be asked before written(), because shutting down settles a pending save and
         // would hide that the write was delayed.
         EXPECT_FALSE(c.chat.isSavePending());
         const auto file = c.written();
         ASSERT_TRUE(file.has_value());
         // The file holds the whole list, not just the conversation that changed.
         ASSERT_EQ(file->size(), 3);
         EXPECT_EQ(file->at(2).id, c.second.id); // keeps its place
         EXPECT_TRUE(file->at(2).archived());
         EXPECT_FALSE(file->at(0).archived());
     }},
    {"ArchivingTheSelectedConversationStartsANewOne",
     [](Controller& c) {
         c.chat.select(c.project.id);
         c.chat.setDraft(QStringLiteral("draft"));
         ManagerChatProbe::setStatus(c.chat, QStringLiteral("old"));
     },
     [](Controller& c) { c.chat.setArchived(true, c.project.id); },
     [](Controller& c) {
         // Archiving the conversation on screen goes further than archiving another one: the
         // selection, the draft and the old status go as well.
         EXPECT_EQ(c.chat.selectedID(), std::nullopt);
         EXPECT_EQ(c.chat.draft(), QString());
         EXPECT_EQ(c.chat.status(), QString());
         EXPECT_EQ(c.chat.folder(), c.project.project); // a new chat in the same folder
         EXPECT_TRUE(c.listed(c.project.id).archived());
         const auto file = c.written();
         ASSERT_TRUE(file.has_value());
         EXPECT_TRUE(file->at(0).archived());
     }},
    {"ArchivingAnArchivedOrRestoringAnActiveOneWritesNothing",
     [](Controller& c) {
         c.second.archivedAt = QDateTime::currentDateTimeUtc();
         // Changing the fixture's copy does not reach the controller, so the list is set again.
         ManagerChatProbe::setThreads(c.chat, {c.project, c.quick, c.second});
     },
     [](Controller& c) {
         c.chat.setArchived(true, c.second.id);
         c.chat.setArchived(false, c.project.id);
     },
     [](Controller& c) {
         EXPECT_FALSE(c.chat.isDirty());
         // No value here means that no file was written, not that an unchanged one was written
         // again.
         EXPECT_EQ(c.written(), std::nullopt);
     }},
    {"RestoringClearsTheArchiveDate",
     [](Controller& c) {
         c.second.archivedAt = QDateTime::currentDateTimeUtc();
         ManagerChatProbe::setThreads(c.chat, {c.project, c.quick, c.second});
     },
     [](Controller& c) { c.chat.setArchived(false, c.second.id); },
     [](Controller& c) {
         const auto file = c.written();
         ASSERT_TRUE(file.has_value());
         EXPECT_FALSE(file->at(2).archived());
     }},
    {"ChoosingTheCurrentFolderAgainKeepsSelectionAndTool",
     [](Controller& c) {
         c.chat.select(c.project.id);
         c.chat.selectTool(AppTool::Kind::computer);
     },
     [](Controller& c) {
         c.chat.chooseFolder();
         // Another spelling of the current folder. Both paths must be compared in a cleaned form,
         // or this would count as a change and drop the selection and the tool, as in the next
         // case.
         c.panels.answer({QUrl::fromLocalFile(c.path(QStringLiteral("proj-a/.")))});
     },
     [](Controller& c) {
         EXPECT_EQ(c.chat.selectedID(), c.project.id);
         EXPECT_EQ(c.chat.tool(), AppTool(AppTool::Kind::computer));
     }},
    {"ChoosingAnotherFolderStartsOverButKeepsTheDraft",
     [](Controller& c) {
         c.chat.select(c.project.id);
         c.chat.selectTool(AppTool::Kind::computer);
         c.chat.setDraft(QStringLiteral("draft"));
         ManagerChatProbe::setStatus(c.chat, QStringLiteral("old"));
     },
     [](Controller& c) {
         c.chat.chooseFolder();
         // The path has to be cleaned as well: proj-a/../other/ must be stored as other, with no
         // dot parts and no slash at the end.
         c.panels.answer({QUrl::fromLocalFile(c.path(QStringLiteral("proj-a/../other/")))});
     },
     [](Controller& c) {
         EXPECT_EQ(c.chat.folder(), c.folderUrl(QStringLiteral("other")));
         EXPECT_EQ(c.chat.selectedID(), std::nullopt);
         EXPECT_EQ(c.chat.tool(), std::nullopt);
         EXPECT_EQ(c.chat.status(), QString());
         // The draft is the one part of the composer that outlives the change of folder here.
         EXPECT_EQ(c.chat.draft(), QStringLiteral("draft"));
         ASSERT_EQ(c.panels.requests.size(), 1);
         EXPECT_TRUE(c.panels.requests[0].folders);
         EXPECT_FALSE(c.panels.requests[0].files);
         EXPECT_FALSE(c.panels.requests[0].multiple);
         // The panel opens at the folder in use, which came from the selected conversation.
         EXPECT_EQ(c.panels.requests[0].start, c.project.project);
         EXPECT_EQ(c.panels.requests[0].confirm, QStringLiteral("选择项目"));
     }},
    {"CancellingTheFolderPanelChangesNothing", [](Controller& c) { c.chat.select(c.project.id); },
     [](Controller& c) {
         c.chat.chooseFolder();
         // An empty answer stands for a cancelled panel.
         c.panels.answer({});
     },
     [](Controller& c) {
         EXPECT_EQ(c.chat.selectedID(), c.project.id);
         EXPECT_EQ(c.chat.folder(), c.project.project);
     }},
    {"NoPanelWithoutAKeyWindowOrWhileASheetShows", [](Controller& c) { c.panels.present = false; },
     [](Controller& c) {
         // FakePanels records a request even when it cannot present one, so an empty record proves
         // that the controller asked canPresent() first.
         c.chat.chooseFolder();
         c.chat.chooseAttachments();
     },
     [](Controller& c) { EXPECT_TRUE(c.panels.requests.isEmpty()); }},
    {"NewChatClearsTheComposerButKeepsModeAndFolder",
     [](Controller& c) {
         // Selecting comes first because choosing a different conversation empties the draft and
         // the tool that are set next.
         c.chat.select(c.project.id);
         c.chat.selectTool(AppTool::Kind::computer);
         c.chat.setToolTarget(RunningApplication{42, QStringLiteral("firefox-esr"), {}});
         c.chat.setAllowToolActions(true);
         c.chat.setDraft(QStringLiteral("draft"));
     },
     [](Controller& c) { c.chat.newChat(); },
     [](Controller& c) {
         EXPECT_EQ(c.chat.selectedID(), std::nullopt);
         EXPECT_EQ(c.chat.tool(), std::nullopt);
         EXPECT_EQ(c.chat.toolTarget(), std::nullopt);
         EXPECT_FALSE(c.chat.allowToolActions());
         EXPECT_EQ(c.chat.draft(), QString());
         // The folder came from the selected conversation and stays after that selection is
         // dropped.
         EXPECT_EQ(c.chat.folder(), c.project.project);
         EXPECT_FALSE(c.chat.quickMode());
         EXPECT_TRUE(c.chat.messages().isEmpty());
     }},
    {"QuickModeDropsAttachmentsAndSelectionButKeepsTheDraft",
     [](Controller& c) {
         c.chat.select(c.project.id);
         ASSERT_TRUE(c.chat.attach({c.someFile()}));
         c.chat.setDraft(QStringLiteral("draft"));
     },
     [](Controller& c) { c.chat.setQuickMode(true); },
     [](Controller& c) {
         EXPECT_TRUE(c.chat.quickMode());
         EXPECT_TRUE(c.chat.attachedFiles().isEmpty());
         EXPECT_EQ(c.chat.selectedID(), std::nullopt);
         // Unlike newChat(), changing the mode keeps what was typed.
         EXPECT_EQ(c.chat.draft(), QStringLiteral("draft"));
         EXPECT_EQ(c.chat.folder(), c.project.project);
     }},
    {"WhileATurnRunsSelectionModeFolderAndListStay",
     [](Controller& c) {
         c.chat.select(c.project.id);
         c.chat.setDraft(QStringLiteral("draft"));
         // Begun last, since the selection would be refused once a turn runs.
         ManagerChatProbe::beginTurn(c.chat, QStringLiteral("alice"));
     },
     [](Controller& c) {
         // Each of these six calls is made during the turn, and the check looks for a trace of
         // them: another selection, another mode, an archive date, a panel or a native session.
         c.chat.select(c.second.id);
         c.chat.newChat();
         c.chat.setQuickMode(true);
         c.chat.setArchived(true, c.second.id);
         c.chat.chooseFolder();
         c.chat.openNative();
     },
     [](Controller& c) {
         EXPECT_EQ(c.chat.selectedID(), c.project.id);
         EXPECT_FALSE(c.chat.quickMode());
         EXPECT_FALSE(c.listed(c.second.id).archived());
         EXPECT_EQ(c.chat.draft(), QStringLiteral("draft"));
         EXPECT_TRUE(c.panels.requests.isEmpty());
         EXPECT_TRUE(c.native.opened.isEmpty());
     }},
    {"StopWithoutATurnDoesNothing", nothing, [](Controller& c) { c.chat.stop(); },
     [](Controller& c) { EXPECT_EQ(c.chat.progress(), std::nullopt); }},
    {"StopCancelsTheTurnAndStopsItsRunner",
     [](Controller& c) { ManagerChatProbe::beginTurn(c.chat, QStringLiteral("alice"), c.runner); },
     [](Controller& c) { c.chat.stop(); },
     [](Controller& c) {
         EXPECT_EQ(c.chat.progress(), ChatProgress(ChatProgress::Kind::stopping));
         // Stopping works in two ways at once: the turn's own stop request is set, and the runner
         // is told to stop exactly once.
         EXPECT_TRUE(ManagerChatProbe::cancelled(c.chat));
         EXPECT_EQ(c.runner->stops, 1);
         EXPECT_TRUE(c.chat.running()); // the turn's own ending clears it
     }},
};

// Adds the case as a parameter, so a controller is built anew for each row of the table.
class ControllerCases : public Controller, public ::testing::WithParamInterface<Case> {};

TEST_P(ControllerCases, Holds) {
    const Case& c = GetParam();
    c.arrange(*this);
    c.act(*this);
    c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(ManagerChat, ControllerCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(ManagerChatNativeComposer, FirstWordDecides) {
    struct Row {
        const char* draft;
        bool quick;
        bool tool;
        bool expected;
    };
    // Blanks in front are skipped and the first word must be a slash command, with no second slash
    // in it. "/usr/bin" therefore reads as a path, while "  /review 这个改动\n/usr/bin" counts because
    // the path comes later. A slash alone is enough. The last two rows repeat "/model" to show
    // that quick mode or a chosen tool turns the answer to false.
    const Row rows[] = {
        {"/model", false, false, true},
        {"/usr/bin", false, false, false},
        {" /x", false, false, true},
        {"x", false, false, false},
        {"", false, false, false},
        {" \n\t", false, false, false},
        {"/", false, false, true},
        {"  /review 这个改动\n/usr/bin", false, false, true},
        {"请看 /model", false, false, false},
        {"/model", true, false, false},
        {"/model", false, true, false},
    };
    TempSettings settings;
    QTemporaryDir dir;
    TestModel model(settings.open());
    for (const Row& row : rows) {
        // Has no account, panels or services: draft, mode and tool are enough to decide the
        // answer.
        ManagerChat chat(model, dir.path());
        chat.setQuickMode(row.quick);
        if (row.tool)
            chat.selectTool(AppTool::Kind::computer);
        chat.setDraft(QString::fromUtf8(row.draft));
        EXPECT_EQ(chat.usesNativeComposer(), row.expected)
            << '"' << row.draft << "\" quick=" << row.quick << " tool=" << row.tool;
    }
}

// ---- the native session button

class NativeButton : public Controller {};

TEST_F(NativeButton, SignedOutOrAnotherAccountOpensNothing) {
    chooseFolder(QStringLiteral("proj-a"));
    model.setIsInstalled(true);
    // The folder and the CLI are in place, so the mismatch with the controller's account is the
    // one thing left to stop the call. No installation may start either.
    model.setAccountName(QStringLiteral("bob"));
    chat.openNative();
    EXPECT_TRUE(native.opened.isEmpty());
    EXPECT_EQ(native.installs, 0);
}

TEST_F(NativeButton, MissingCliStartsTheInstallation) {
    chooseFolder(QStringLiteral("proj-a"));
    // The test model starts without a CLI, so nothing has to be set up for this.
    chat.openNative();
    EXPECT_EQ(native.installs, 1);
    EXPECT_TRUE(native.opened.isEmpty());
}

TEST_F(NativeButton, WithoutAFolderAsksForOne) {
    model.setIsInstalled(true);
    chat.openNative();
    // The panel is left unanswered, and no session opens in the meantime.
    EXPECT_EQ(panels.requests.size(), 1);
    EXPECT_TRUE(native.opened.isEmpty());
}

TEST_F(NativeButton, MovedFolderIsReported) {
    model.setIsInstalled(true);
    chooseFolder(QStringLiteral("proj-a"));
    // Removed after it was chosen, so the folder has to be looked up again when the session is
    // opened.
    ASSERT_TRUE(QDir(path(QStringLiteral("proj-a"))).removeRecursively());
    chat.openNative();
    EXPECT_EQ(chat.status(), QStringLiteral("项目文件夹已移动，请重新选择。"));
    EXPECT_TRUE(native.opened.isEmpty());
}

TEST_F(NativeButton, BusyOrQuickModeDoesNothing) {
    model.setIsInstalled(true);
    chooseFolder(QStringLiteral("proj-a"));
    model.setBusy(true);
    chat.openNative();
    // Busy is lifted before quick mode goes on, so each of the two has to refuse by itself.
    model.setBusy(false);
    chat.setQuickMode(true);
    chat.openNative();
    EXPECT_TRUE(native.opened.isEmpty());
    EXPECT_EQ(native.installs, 0);
}

TEST_F(NativeButton, OpensTheFolderWithTheSessionAndTheDraftWithAttachments) {
    model.setIsInstalled(true);
    // The session is added to the fixture's copy, so the list must be set again before the
    // conversation is selected.
    project.session = QStringLiteral("019a-session");
    ManagerChatProbe::setThreads(chat, {project, quick, second});
    chat.select(project.id);
    ASSERT_TRUE(chat.attach({someFile()}));
    chat.setDraft(QStringLiteral("  /review "));
    ManagerChatProbe::setStatus(chat, QStringLiteral("old"));

    chat.openNative();
    ASSERT_EQ(native.opened.size(), 1);
    EXPECT_EQ(native.opened[0].project, project.project);
    EXPECT_EQ(native.opened[0].session, QStringLiteral("019a-session"));
    // The launcher receives the full task prompt, with the attachment list after the text, instead
    // of the bare draft.
    EXPECT_EQ(native.opened[0].draft, chat.taskPrompt(QStringLiteral("  /review ")));
    // The blanks around the command are kept; the two line breaks belong to the attachment
    // heading.
    EXPECT_TRUE(native.opened[0].draft.startsWith(QStringLiteral("  /review \n\n")));
    EXPECT_EQ(chat.status(), QString());
    // The composer stays as it was.
    EXPECT_EQ(chat.draft(), QStringLiteral("  /review "));
    EXPECT_EQ(chat.attachedFiles().size(), 1);

    // A text passed in replaces the draft for this launch, and the attachments are still added
    // after it.
    chat.openNative(QStringLiteral("/model"));
    ASSERT_EQ(native.opened.size(), 2);
    EXPECT_TRUE(native.opened[1].draft.startsWith(QStringLiteral("/model\n\n")));
}

// ---- the artifacts button

QString sha256Hex(const QByteArray& bytes) {
    // Gives two lower-case digits for each byte, so the 32 bytes of a SHA-256 hash become the 64
    // characters checked below.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class Workspace : public Controller {};

TEST_F(Workspace, RootIsTheResolvedFolderAndIdNamesAccountAndRoot) {
    // The temporary directory may itself be reached through a link, so the expected path is
    // resolved too.
    const QString real = QDir(path(QStringLiteral("proj-a"))).canonicalPath();
    ASSERT_TRUE(QFile::link(real, path(QStringLiteral("via-link"))));
    chat.chooseFolder();
    panels.answer({QUrl::fromLocalFile(path(QStringLiteral("via-link")))});

    const std::optional<ArtifactWorkspace> workspace = chat.artifactWorkspace();
    ASSERT_TRUE(workspace.has_value());
    EXPECT_EQ(workspace->root, QUrl::fromLocalFile(real));
    // The zero byte keeps account and path apart. Without it, "ab" with "c" and "a" with "bc"
    // would give the same input and so the same id.
    EXPECT_EQ(workspace->id, sha256Hex(QByteArray("alice") + '\0' + real.toUtf8()));
    EXPECT_EQ(workspace->id.size(), 64);
}

TEST_F(Workspace, SelectedProjectIsUsedAndTheSameFolderGivesTheSameId) {
    chat.select(project.id);
    const std::optional<ArtifactWorkspace> viaSelection = chat.artifactWorkspace();
    // Drops the selection but keeps its folder, so the second lookup has to go through the folder.
    chat.newChat();
    const std::optional<ArtifactWorkspace> viaFolder = chat.artifactWorkspace();
    ASSERT_TRUE(viaSelection.has_value());
    // Compares the workspaces as a whole, so the root and the id both have to agree.
    EXPECT_EQ(viaSelection, viaFolder);
    EXPECT_EQ(viaSelection->root,
              QUrl::fromLocalFile(QDir(project.project.toLocalFile()).canonicalPath()));
}

TEST_F(Workspace, AbsentInQuickModeWithoutAFolderOrBeforeSignIn) {
    EXPECT_EQ(chat.artifactWorkspace(), std::nullopt); // no selection, no folder
    chat.select(quick.id);
    EXPECT_EQ(chat.artifactWorkspace(), std::nullopt); // quick conversation
    // Leaving quick mode brings no folder back, because selecting the quick conversation never set
    // one.
    chat.setQuickMode(false);
    chooseFolder(QStringLiteral("proj-b"));
    // Shows that a workspace exists in this state, so quick mode alone accounts for its absence
    // two lines further on.
    EXPECT_TRUE(chat.artifactWorkspace().has_value());
    chat.setQuickMode(true);
    EXPECT_EQ(chat.artifactWorkspace(), std::nullopt);

    // A second controller that never gets an account. It has a folder and is in project mode, so
    // the missing account is what leaves it without a workspace.
    ManagerChat signedOut(model, support());
    signedOut.setPanels(&panels);
    signedOut.chooseFolder();
    // Answers the second controller's panel, since the fake holds the callback of the latest
    // open().
    panels.answer({folderUrl(QStringLiteral("proj-b"))});
    EXPECT_EQ(signedOut.artifactWorkspace(), std::nullopt);
}

TEST_F(Workspace, AProjectThatIsNoLocalFolderHasNone) {
    // A web address has no folder on disk to resolve, even though the conversation is an ordinary
    // project task.
    ChatThread remote = thread(QStringLiteral("R"), QUrl(QStringLiteral("https://example.com/p")),
                               QStringLiteral("gpt-6-sol"));
    ManagerChatProbe::setThreads(chat, {remote});
    chat.select(remote.id);
    EXPECT_EQ(chat.artifactWorkspace(), std::nullopt);
}

// ---- owner changes as the controller sees them

class Owner : public ManagerChatFixture {};

TEST_F(Owner, FirstAccountKeepsWhatTheUserSetUpMeanwhile) {
    // Set before any account exists. These tests use the plain fixture because Controller would
    // already have signed in.
    chat.setQuickMode(true);
    chat.setDraft(QStringLiteral("typed before sign-in"));
    chat.setAccount(QStringLiteral("alice"));
    EXPECT_EQ(chat.draft(), QStringLiteral("typed before sign-in"));
    EXPECT_TRUE(chat.quickMode());

    // Going from one account to another is treated differently from the first sign-in: what was
    // typed and the mode belong to the old account and are reset.
    chat.setAccount(QStringLiteral("bob"));
    EXPECT_EQ(chat.draft(), QString());
    EXPECT_FALSE(chat.quickMode());
    EXPECT_EQ(chat.folder(), std::nullopt);
}

TEST_F(Owner, SwitchingWritesTheOldListAndShowsTheNewOneUnselected) {
    chat.setAccount(QStringLiteral("alice"));
    const ChatThread a =
        thread(QStringLiteral("A"), QUrl::fromLocalFile(dir.path()), QStringLiteral("gpt-6-sol"));
    ManagerChatProbe::setThreads(chat, {a});
    chat.select(a.id);
    // beginTurn() returns the turn's event handler, which is called at once with one activity.
    // That adds a message to the selected conversation and leaves its save waiting.
    ManagerChatProbe::beginTurn(chat, QStringLiteral("alice"))(
        ChatRunnerEvent(ChatRunnerEvent::Activity{QStringLiteral("ran ls")}));
    // Makes sure the list is not on disk yet, so the file read further down must come from the
    // change of account.
    ASSERT_TRUE(chat.isSavePending());
    // Taken before the switch, because afterwards historyPath() belongs to the new account.
    const QString alicePath = *chat.historyPath();

    chat.setAccount(QStringLiteral("bob"));
    // The switch ends the old account's turn; the test never ends it itself.
    EXPECT_FALSE(chat.running());
    EXPECT_TRUE(chat.threads().isEmpty());
    EXPECT_EQ(chat.selectedID(), std::nullopt);
    // Read without shutdown(), so the write has to be finished by the time setAccount() returns.
    QFile file(alicePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto saved = HistoryFile::decode(file.readAll());
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 1);
    EXPECT_EQ(saved->at(0).messages.last().text, QStringLiteral("ran ls"));

    chat.setAccount(QStringLiteral("alice"));
    // The conversation comes back from the file, but which one was selected is not restored.
    ASSERT_EQ(chat.threads().size(), 1);
    EXPECT_EQ(chat.selectedID(), std::nullopt);
}

TEST_F(Owner, UnreadableHistoryShowsTheMessage) {
    QDir().mkpath(support() + QStringLiteral("/ChatHistory"));
    // The file must be in place under the name the store uses before the account is set, because
    // that is when the history is read.
    QFile file(support() + QStringLiteral("/ChatHistory/") +
               HistoryStore::fileName(QStringLiteral("alice")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not json");
    // Closed so that the text has left Qt's buffer before the controller reads the file.
    file.close();
    chat.setAccount(QStringLiteral("alice"));
    EXPECT_EQ(chat.status(), QStringLiteral("无法读取本机的对话记录。"));
    EXPECT_TRUE(chat.threads().isEmpty());
}

} // namespace
