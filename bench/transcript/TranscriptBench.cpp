// The transcript under the loads that matter: an answer of 200 KB streamed into a conversation of
// 500 earlier rows, flushed every 60 ms as the controller does; the same with an answer made of
// one 100 KB table and one 100 KB code block, the blocks that grow longest; and opening a
// conversation of 2,000 rows. Each flush and each opening is timed from the controller's change
// to the painted window (layout and paint included), in wall time and in the main thread's
// processor time (which a busy machine does not inflate). The aims, held by the processor time:
// every flush within one frame (16 ms at most, worst_cpu_ms) and every opening within 300 ms
// (worst_open_cpu_ms); the wall figures beside them show what waiting for a processor added. The
// anchors beside them: the parse that reading every flush from the start would cost over the
// same stream, against the streamed reading.
//
// A run fails (exit status 1) when the streamed answer is not shown as a whole parse of it shows
// it, the view stops following, or a figure misses its aim.
//
//   build/bench/transcript_bench          (offscreen unless QT_QPA_PLATFORM says otherwise)

#include "ChatTranscript.h"
#include "ManagerChat.h"
#include "IdleTurnServices.h"
#include "ManagerModel.h"
#include "ModelServices.h"
#include "RecordingDesktop.h"
#include "TranscriptBlock.h"
#include "TranscriptMarkdown.h"
#include "TranscriptOpeners.h"
#include "TranscriptRows.h"

#include "BenchMain.h"
#include "ThreadCpu.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

// The controller's own streaming path: each delta is buffered and one flush appends it.
struct ManagerChatProbe {
    static void setThreads(ManagerChat& chat, const QList<ChatThread>& threads) {
        chat.setThreads(threads);
    }
    static void setSelectedID(ManagerChat& chat, const std::optional<QUuid>& id) {
        chat.setSelectedID(id);
    }
    static void setRunning(ManagerChat& chat, bool running) { chat.setRunning(running); }
    static void stream(ManagerChat& chat, const QString& item, const QString& delta) {
        chat.stream(item, delta);
    }
    static void flush(ManagerChat& chat) { chat.flushChunks(); }
};

namespace {

constexpr qsizetype answerBytes = 200 * 1000;
// What one 60 ms flush carries from a fast model: about 1,700 characters a second.
constexpr qsizetype charactersPerFlush = 100;

ChatEntry entry(ChatEntry::Role role, const QString& text) {
    return ChatEntry{QUuid::createUuid(), role, text};
}

// One section of a long answer: heading, paragraphs with inline Markdown, a table, a list and a
// code block.
QString section(int index) {
    QString text = QStringLiteral("## 第 %1 部分：季度数据核对\n\n").arg(index);
    text += QStringLiteral("已读取 **sales.xlsx** 与 `costs.xlsx`，按门店汇总了销售额和成本。"
                           "Totals were reconciled against the ledger export; see "
                           "[the summary](out/summary-%1.xlsx) and https://example.com/docs "
                           "for the definitions. 差异主要来自 *退货* 与 ~~重复~~ 记录。\n\n")
                .arg(index);
    text += QStringLiteral("| 门店 | 销售额 | 成本 | 备注 |\n|:---|---:|---:|:---:|\n");
    for (int row = 0; row < 6; ++row)
        text += QStringLiteral("| 门店 %1 | %2 | %3 | 已核对 |\n")
                    .arg(row)
                    .arg(100000 + row * 731)
                    .arg(60000 + row * 419);
    text += QStringLiteral("\n- 销售额取自“汇总”表\n- 成本按月分摊\n  * 人数按季末计算\n\n");
    text += QStringLiteral("```python\nimport openpyxl\n\nbook = openpyxl.load_workbook("
                           "\"summary.xlsx\")\nfor sheet in book.worksheets:\n    total = sum("
                           "cell.value or 0 for cell in sheet[\"B\"][1:])\n    print(sheet.title, "
                           "total)\n```\n\n");
    return text;
}

QString longAnswer() {
    QString text;
    for (int index = 1; text.toUtf8().size() < answerBytes; ++index)
        text += section(index);
    return text;
}

// Earlier rows of a conversation: questions, activity, answers of a few paragraphs, some with a
// table or code.
QList<ChatEntry> earlierRows(int count) {
    QList<ChatEntry> rows;
    for (int i = 0; rows.size() < count; ++i) {
        rows.append(
            entry(ChatEntry::Role::user,
                  QStringLiteral("第 %1 个任务：请检查报表里的 **合计** 是否一致。").arg(i)));
        if (rows.size() < count)
            rows.append(entry(ChatEntry::Role::activity,
                              QStringLiteral("读取 sales-%1.xlsx、costs-%1.xlsx").arg(i)));
        if (rows.size() < count)
            rows.append(entry(ChatEntry::Role::assistant, section(i)));
    }
    return rows;
}

// Nothing is clicked during a measurement.
class NoPreviews : public ArtifactPresenter {
public:
    void present(const ProjectArtifact&) override {}
};

struct Screen {

    void show(const QList<ChatThread>& threads, const std::optional<QUuid>& selected) {
        ManagerChatProbe::setThreads(chat, threads);
        ManagerChatProbe::setSelectedID(chat, selected);
        view = std::make_unique<ChatTranscript>(chat, files, urls);
        view->resize(926, 600); // the transcript's part of a 1140 by 760 window
        view->show();
        settle();
    }

    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    // The model owns its settings.
    ManagerModel model{modelServices(
        new QSettings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat))};
    IdleTurnServices services;
    ManagerChat chat{model, dir.path(), services.services()};
    NoPreviews files;
    RecordingUrlOpener urls;
    std::unique_ptr<ChatTranscript> view;
};

ChatThread thread(const QList<ChatEntry>& messages) {
    ChatThread t;
    t.id = QUuid::createUuid();
    t.title = QStringLiteral("长对话");
    t.model = ManagerModel::defaultModel;
    t.messages = messages;
    return t;
}

// One answer of about 200 KB: a table of 100 KB, a paragraph, a code block of 100 KB.
QString tableAndCodeAnswer() {
    QString text =
        QStringLiteral("以下是逐笔核对的结果：\n\n| 序号 | 门店 | 日期 | 销售额 | 备注 |\n"
                       "|---:|:---|:---:|---:|:---|\n");
    for (int row = 1; text.toUtf8().size() < 100 * 1000; ++row)
        text += QStringLiteral("| %1 | 门店 %2 | 2026-%3-%4 | %5 | `ok` 已核对 |\n")
                    .arg(row)
                    .arg(row % 37)
                    .arg(row % 12 + 1, 2, 10, QChar(u'0'))
                    .arg(row % 28 + 1, 2, 10, QChar(u'0'))
                    .arg(100000 + row * 731);
    text += QStringLiteral("\n用于复核的脚本：\n\n```python\n");
    const qsizetype codeStart = text.toUtf8().size();
    for (int line = 1; text.toUtf8().size() - codeStart < 100 * 1000; ++line)
        text += QStringLiteral("    total_%1 = sum(cell.value or 0 for cell in sheet[\"B\"][%1:])  "
                               "# 第 %1 行\n")
                    .arg(line);
    text += QStringLiteral("```\n");
    return text;
}

struct FlushFigures {
    std::vector<double> wall;   // from the controller's change to the painted window
    std::vector<double> update; // the part before painting
    std::vector<double> cpu;    // processor time of the main thread, without waiting for it
};

double worstOf(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

double meanOf(const std::vector<double>& times) {
    double total = 0;
    for (double t : times)
        total += t;
    return times.empty() ? 0 : total / double(times.size());
}

// How many flushes took longer than one frame at 60 Hz.
double overAFrame(const std::vector<double>& times) {
    return double(std::count_if(times.begin(), times.end(), [](double t) { return t > 16.0; }));
}

double p99Of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() * 99 / 100];
}

// Streams `answer` into a conversation of 500 earlier rows, one flush per 100 characters, and
// times every flush. Fails the benchmark unless the row ends up showing what a whole parse of the
// answer gives and the view still follows.
void streamAnswer(benchmark::State& state, const QString& answer) {
    FlushFigures figures;
    for (auto _ : state) {
        Screen screen;
        const ChatThread conversation = thread(earlierRows(500));
        screen.show({conversation}, conversation.id);
        ManagerChatProbe::setRunning(screen.chat, true);
        const QString item = QStringLiteral("msg_1");
        ManagerChatProbe::stream(screen.chat, item, answer.left(charactersPerFlush));
        Screen::settle();
        figures = {};
        for (qsizetype at = charactersPerFlush; at < answer.size(); at += charactersPerFlush) {
            ManagerChatProbe::stream(screen.chat, item, answer.mid(at, charactersPerFlush));
            QElapsedTimer clock;
            const double cpuStart = threadCpuSeconds() * 1e3;
            clock.start();
            ManagerChatProbe::flush(screen.chat);
            const qint64 updated = clock.nsecsElapsed();
            QCoreApplication::processEvents();
            figures.wall.push_back(clock.nsecsElapsed() / 1e6);
            figures.update.push_back(updated / 1e6);
            figures.cpu.push_back(threadCpuSeconds() * 1e3 - cpuStart);
        }
        const QList<ChatEntry> shown = screen.chat.messages();
        const TranscriptRow* row =
            shown.isEmpty() ? nullptr : screen.view->rowWidget(shown.last().id);
        if (!screen.view->following() || screen.view->rowCount() != 501 || !row ||
            !row->markdown() || shown.last().text != answer) {
            state.SkipWithError("the transcript did not follow the streamed answer");
            break;
        }
        if (row->markdown()->blocks() != TranscriptBlock::parse(answer)) {
            state.SkipWithError("the streamed answer is not shown as a whole parse shows it");
            break;
        }
    }
    state.counters["flushes"] = double(figures.wall.size());
    state.counters["answer_bytes"] = double(answer.toUtf8().size());
    state.counters["worst_flush_ms"] = worstOf(figures.wall);
    state.counters["mean_flush_ms"] = meanOf(figures.wall);
    state.counters["p99_flush_ms"] = p99Of(figures.wall);
    state.counters["worst_update_ms"] = worstOf(figures.update);
    state.counters["mean_update_ms"] = meanOf(figures.update);
    state.counters["worst_cpu_ms"] = worstOf(figures.cpu);
    state.counters["p99_cpu_ms"] = p99Of(figures.cpu);
    state.counters["mean_cpu_ms"] = meanOf(figures.cpu);
    state.counters["over_16ms_wall"] = overAFrame(figures.wall);
    state.counters["over_16ms_cpu"] = overAFrame(figures.cpu);
}

void StreamAnswerIntoLongConversation(benchmark::State& state) {
    streamAnswer(state, longAnswer());
}

void StreamLongTableAndCode(benchmark::State& state) {
    streamAnswer(state, tableAndCodeAnswer());
}

// The parsing alone over the flushes of the table and code answer: read from the start at every
// flush (the anchor), and read as a stream.
void ParseEveryFlushFromTheStart(benchmark::State& state) {
    const QString answer = tableAndCodeAnswer();
    for (auto _ : state) {
        for (qsizetype at = charactersPerFlush; at < answer.size(); at += charactersPerFlush)
            benchmark::DoNotOptimize(TranscriptBlock::parse(answer.left(at)));
    }
}

void ParseEveryFlushAsAStream(benchmark::State& state) {
    const QString answer = tableAndCodeAnswer();
    for (auto _ : state) {
        TranscriptBlockStream stream;
        for (qsizetype at = charactersPerFlush; at < answer.size(); at += charactersPerFlush)
            benchmark::DoNotOptimize(stream.update(answer.left(at)));
        if (stream.update(answer) != TranscriptBlock::parse(answer))
            state.SkipWithError("the stream read the answer differently from a whole parse");
    }
}

void OpenLongConversation(benchmark::State& state) {
    Screen screen;
    const ChatThread conversation = thread(earlierRows(2000));
    screen.show({conversation}, std::nullopt);
    double worst = 0;
    double worstCpu = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        const double cpuStart = threadCpuSeconds() * 1e3;
        clock.start();
        ManagerChatProbe::setSelectedID(screen.chat, conversation.id);
        QCoreApplication::processEvents();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(elapsed);
        worst = std::max(worst, elapsed * 1000);
        worstCpu = std::max(worstCpu, threadCpuSeconds() * 1e3 - cpuStart);
        if (screen.view->rowCount() != 2000 || !screen.view->following())
            state.SkipWithError("the conversation did not open at its newest entry");
        ManagerChatProbe::setSelectedID(screen.chat, std::nullopt);
        Screen::settle();
    }
    state.counters["worst_open_ms"] = worst;
    state.counters["worst_open_cpu_ms"] = worstCpu;
}

// The parse that every flush repeats over the whole answer.
void ParseLongAnswer(benchmark::State& state) {
    const QString answer = longAnswer();
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptBlock::parse(answer));
}

BENCHMARK(ParseLongAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseEveryFlushFromTheStart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseEveryFlushAsAStream)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamAnswerIntoLongConversation)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamLongTableAndCode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenLongConversation)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string withinAFrame = "<= 16 ms a flush, one frame";
    return BenchMain::run(argc, argv,
                          {{.benchmark = "StreamAnswerIntoLongConversation",
                            .counter = "worst_cpu_ms",
                            .atMost = 16,
                            .goal = withinAFrame},
                           {.benchmark = "StreamLongTableAndCode",
                            .counter = "worst_cpu_ms",
                            .atMost = 16,
                            .goal = withinAFrame},
                           {.benchmark = "OpenLongConversation",
                            .counter = "worst_open_cpu_ms",
                            .atMost = 300,
                            .goal = "<= 300 ms an opening"}});
}
