#include "AdapterSandbox.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Passed to prepare as the models the account may use. Its order does not decide the order of
// results: gpt-6-luna is last here but second in the catalog kept from the fixture.
const QStringList allModels = {"gpt-6.2-astra", "gpt-6-astra", "gpt-6.2-sol", "gpt-6.1-sol",
                               "gpt-6-sol",     "gpt-5.6-sol", "gpt-6-luna"};

QString fixture(const char* name) {
    return QStringLiteral(ZT_FIXTURES_DIR "/agent/") + QLatin1String(name);
}

// A stand-in CLI in the user's own bin folder that prints a catalog file for "debug models".
void catalogCLI(AdapterSandbox& box, const QString& catalog) {
    // Any other arguments exit with 9, so a successful query also proves the exact command line.
    // The file is read each time the script runs, so its content can change after the script is
    // written. Single quotes keep spaces and backslashes in the path literal, but a path
    // containing a single quote would break the script.
    AdapterSandbox::script(box.path(QStringLiteral("home/.local/bin/codex")),
                           "[ \"$*\" = 'debug models --bundled' ] || exit 9\nexec /bin/cat '" +
                               catalog.toUtf8() + "'");
}

// Sorted by name, which means by digest, so the position in the list says nothing about which
// catalog is newer.
QStringList catalogFiles(const CodexAdapter& adapter) {
    return QDir(adapter.profilePath())
        .entryList({QStringLiteral("zorvel-models-*.json")}, QDir::Files, QDir::Name);
}

// Bytes come back only when there is exactly one catalog. With none or several the result is
// empty, so a caller's comparison fails instead of checking an arbitrary file.
QByteArray catalogBytes(const CodexAdapter& adapter) {
    const QStringList files = catalogFiles(adapter);
    return files.size() == 1
               ? AdapterSandbox::read(adapter.profilePath() + QLatin1Char('/') + files.first())
               : QByteArray();
}

// Qt's JSON lookups do not throw: unreadable input gives an empty list and a slug that is not a
// string gives an empty entry, so a bad catalog shows up as a difference in the list.
QStringList slugs(const QByteArray& catalog) {
    QStringList result;
    for (const QJsonValue& entry :
         QJsonDocument::fromJson(catalog).object().value(QStringLiteral("models")).toArray())
        result.append(entry.toObject().value(QStringLiteral("slug")).toString());
    return result;
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(CodexAdapterProfile, ConfigMatchesTheGoldenFileByteForByte) {
    // The name holds spaces, double quotes and a backslash, characters that test quoting wherever
    // it becomes part of a path in the config.
    AdapterSandbox box(QStringLiteral("Zorvel \"Tamsel\" \\ Manager"));
    catalogCLI(box, fixture("catalog.json"));
    const CodexAdapter adapter = box.adapter();
    const Outcome<Done> outcome = finish(adapter.prepare(QStringLiteral("gpt-6.1-sol"), allModels));
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();

    const QByteArray catalog = catalogBytes(adapter);
    ASSERT_FALSE(catalog.isEmpty());
    QByteArray expected = AdapterSandbox::read(fixture("config.toml"));
    // Both values change with the run or the catalog, so the golden file holds placeholders. The
    // digest is taken from the catalog found on disk, which ties the config to that very file. The
    // root is inserted without escaping, so it must not itself contain characters that TOML
    // escapes.
    expected.replace("@ROOT@", box.root().toUtf8()).replace("@DIGEST@", sha256(catalog).toUtf8());
    const QByteArray written = AdapterSandbox::read(adapter.profilePath() + "/config.toml");
    EXPECT_EQ(written, expected);
    // The checks from here on do not depend on the golden file, so regenerating it from wrong
    // output would not hide a change in line count or ending.
    EXPECT_EQ(written.count('\n'), 45);
    EXPECT_TRUE(written.endsWith("refresh_interval_ms = 0\n"));
    // JSON allows a slash to be written as \/, but TOML has no such escape.
    EXPECT_FALSE(written.contains("\\/"));

    for (const char* name : {"config.toml", "instructions.md"})
        EXPECT_EQ(
            AdapterSandbox::modeOf(adapter.profilePath() + QLatin1Char('/') + QLatin1String(name)),
            0600u);
    EXPECT_EQ(AdapterSandbox::modeOf(adapter.profilePath()), 0700u);
    EXPECT_EQ(AdapterSandbox::modeOf(adapter.supportPath()), 0700u);
    EXPECT_EQ(adapter.configuredModel(), QStringLiteral("gpt-6.1-sol"));
    EXPECT_TRUE(adapter.isProfileCurrent());
}

TEST(CodexAdapterProfile, CatalogIsFilteredRewrittenAndNamedByItsDigest) {
    AdapterSandbox box;
    catalogCLI(box, fixture("catalog.json"));
    const CodexAdapter adapter = box.adapter();
    ASSERT_FALSE(finish(adapter.prepare(QStringLiteral("gpt-6-sol"), allModels)).error);

    const QByteArray catalog = catalogBytes(adapter);
    EXPECT_EQ(catalog, AdapterSandbox::read(fixture("catalog-filtered.json")));
    // The digest in the name covers the filtered bytes that were written, not what the CLI
    // printed.
    EXPECT_EQ(catalogFiles(adapter),
              QStringList{QStringLiteral("zorvel-models-") + sha256(catalog) + ".json"});
    EXPECT_EQ(AdapterSandbox::modeOf(adapter.profilePath() + QLatin1Char('/') +
                                     catalogFiles(adapter).first()),
              0600u);
}

TEST(CodexAdapterProfile, CatalogKeepsOnlyKnownModelsTheAccountMayUse) {
    struct Case {
        const char* name;
        QStringList available;
        QStringList kept;
    };
    // Kept slugs follow catalog order, not the account's: in the second case the account lists
    // gpt-6-sol before gpt-6-luna, and the result has them the other way round. gpt-9-nova is on
    // that account's list yet does not appear in the result.
    const std::vector<Case> cases = {
        {"numeric, unknown and missing slugs dropped",
         allModels,
         {"gpt-6.2-astra", "gpt-6-luna", "gpt-6.1-sol", "gpt-6-sol"}},
        {"models the account lacks dropped",
         {"gpt-6-sol", "gpt-6-luna", "gpt-9-nova"},
         {"gpt-6-luna", "gpt-6-sol"}},
        {"only the chosen one", {"gpt-6-sol"}, {"gpt-6-sol"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AdapterSandbox box;
        catalogCLI(box, fixture("catalog.json"));
        const CodexAdapter adapter = box.adapter();
        ASSERT_FALSE(finish(adapter.prepare(QStringLiteral("gpt-6-sol"), test.available)).error);
        EXPECT_EQ(slugs(catalogBytes(adapter)), test.kept);
    }
}

TEST(CodexAdapterProfile, SameCatalogSameFileAndAnUpdatedCatalogAddsOne) {
    AdapterSandbox box;
    catalogCLI(box, fixture("catalog.json"));
    const CodexAdapter adapter = box.adapter();
    ASSERT_FALSE(finish(adapter.prepare(QStringLiteral("gpt-6-sol"), allModels)).error);
    const QStringList first = catalogFiles(adapter);
    // The same catalog and account list give the same bytes, hence the same digest and file name,
    // so a repeated prepare adds nothing.
    ASSERT_FALSE(finish(adapter.prepare(QStringLiteral("gpt-6-sol"), allModels)).error);
    EXPECT_EQ(catalogFiles(adapter), first);

    catalogCLI(box, fixture("catalog-updated.json"));
    ASSERT_FALSE(finish(adapter.prepare(QStringLiteral("gpt-6-luna"), allModels)).error);
    const QStringList both = catalogFiles(adapter);
    // The earlier catalog stays on disk beside the new one; only the reference in config.toml
    // moves.
    ASSERT_EQ(both.size(), 2);
    // Names sort by digest, so the newer file is found by ruling out the one seen before the
    // update.
    const QString newer = both.at(0) == first.first() ? both.at(1) : both.at(0);
    const QByteArray config = AdapterSandbox::read(adapter.profilePath() + "/config.toml");
    EXPECT_TRUE(config.contains(newer.toUtf8()));
    EXPECT_FALSE(config.contains(first.first().toUtf8()));
    EXPECT_EQ(adapter.configuredModel(), QStringLiteral("gpt-6-luna"));
}

TEST(CodexAdapterProfile, ModelTheAccountMayNotUseFailsBeforeAnyFileIsTouched) {
    struct Case {
        const char* name;
        QString model;
        QStringList available;
    };
    // Being on the account's list is not enough: gpt-9-nova is listed in the second case and is
    // still refused, because the adapter does not know it.
    const std::vector<Case> cases = {
        {"missing from the account's list", "gpt-6-sol", {"gpt-6.2-astra", "gpt-6-luna"}},
        {"not a known model", "gpt-9-nova", {"gpt-9-nova", "gpt-6-sol"}},
        {"empty list", "gpt-6-sol", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AdapterSandbox box;
        const QString marker = box.path(QStringLiteral("ran"));
        // This CLI leaves a file behind if it is ever started, so the missing marker shows that
        // the model was refused before any query ran.
        AdapterSandbox::script(box.path(QStringLiteral("home/.local/bin/codex")),
                               "touch '" + marker.toUtf8() + "'");
        const CodexAdapter adapter = box.adapter();
        EXPECT_EQ(finish(adapter.prepare(test.model, test.available)).error,
                  AdapterError::modelUnavailable);
        EXPECT_FALSE(QFileInfo::exists(adapter.supportPath()));
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
}

TEST(CodexAdapterProfile, PrepareFailuresLeaveNoCurrentProfile) {
    struct Case {
        const char* name;
        QByteArray catalog; // empty: no CLI at all
        QString error;      // empty: the parser's own description
    };
    // An entry that is not an object fails the whole catalog, even though gpt-6-sol is present
    // beside it. A numeric slug is milder here: the entry is passed over, and the error is that
    // the chosen model is lacking. The controls query is stricter and reports a numeric slug as an
    // unreadable catalog.
    const std::vector<Case> cases = {
        {"no CLI", {}, AdapterError::notInstalled},
        {"not JSON", "models: none", {}},
        {"no models member", "{\"entries\":[]}", AdapterError::catalogUnreadable},
        {"models not a list", "{\"models\":{}}", AdapterError::catalogUnreadable},
        {"a model that is not an object", "{\"models\":[{\"slug\":\"gpt-6-sol\"},3]}",
         AdapterError::catalogUnreadable},
        {"top level a list", "[]", AdapterError::catalogUnreadable},
        {"chosen model missing though others are known",
         "{\"models\":[{\"slug\":\"gpt-6-luna\"},{\"slug\":\"gpt-6.2-astra\"}]}",
         AdapterError::catalogLacksModel},
        {"chosen model only under a number", "{\"models\":[{\"slug\":5,\"name\":\"gpt-6-sol\"}]}",
         AdapterError::catalogLacksModel},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AdapterSandbox box;
        // Without a script in the sandbox the adapter finds no installation, which is what the "no
        // CLI" case needs.
        if (!test.catalog.isEmpty()) {
            AdapterSandbox::write(box.path(QStringLiteral("catalog.json")), test.catalog);
            catalogCLI(box, box.path(QStringLiteral("catalog.json")));
        }
        const CodexAdapter adapter = box.adapter();
        const Outcome<Done> outcome =
            finish(adapter.prepare(QStringLiteral("gpt-6-sol"), allModels));
        ASSERT_TRUE(outcome.error.has_value());
        // The parser's wording is not pinned; it only has to be present and differ from the fixed
        // sentence for JSON of the wrong shape.
        if (test.error.isEmpty()) {
            EXPECT_FALSE(outcome.error->isEmpty());
            EXPECT_NE(*outcome.error, AdapterError::catalogUnreadable);
        } else {
            EXPECT_EQ(*outcome.error, test.error);
        }
        EXPECT_FALSE(adapter.isProfileCurrent());
        EXPECT_FALSE(QFileInfo::exists(adapter.profilePath() + "/config.toml"));
    }
}

TEST(CodexAdapterProfile, ReadBackTakesTheFirstTwoNonEmptyLines) {
    struct Case {
        const char* name;
        std::optional<QByteArray> text; // none: no file
        std::optional<QString> model;
        bool current;
    };
    // The whole line has to match, number included: the same line ending in 3 is read as not
    // current.
    const QByteArray marker = "# Zorvel Tamsel CLI profile 4";
    // The two answers are independent: an unknown slug gives no model while the profile still
    // counts as current, and a lone model line gives a model but is not current. Matching is
    // exact, so a doubled space, a trailing space or the carriage return left by CRLF endings
    // spoils a line. Order matters as well, since the marker on the first line satisfies neither
    // check. Bytes that are not UTF-8 void the whole file, even on the third line, after two good
    // ones.
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, std::nullopt, false},
        {"written profile", "model = \"gpt-6-sol\"\n" + marker + "\nmodel_provider = \"x\"\n",
         "gpt-6-sol", true},
        {"leading and doubled empty lines", "\n\nmodel = \"gpt-5.6-sol\"\n\n\n" + marker + "\n",
         "gpt-5.6-sol", true},
        {"carriage-return line feeds", "model = \"gpt-6-sol\"\r\n" + marker + "\r\n", std::nullopt,
         false},
        {"marker with another number", "model = \"gpt-6-sol\"\n# Zorvel Tamsel CLI profile 3\n",
         "gpt-6-sol", false},
        {"unknown slug in the same form", "model = \"gpt-9-nova\"\n" + marker + "\n", std::nullopt,
         true},
        {"only one line", "model = \"gpt-6-luna\"", "gpt-6-luna", false},
        {"extra spaces", "model =  \"gpt-6-sol\"\n" + marker + " \n", std::nullopt, false},
        {"not UTF-8", "model = \"gpt-6-sol\"\n" + marker + "\n\xff\xfe\n", std::nullopt, false},
        {"marker first", marker + "\nmodel = \"gpt-6-sol\"\n", std::nullopt, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AdapterSandbox box;
        const CodexAdapter adapter = box.adapter();
        if (test.text)
            AdapterSandbox::write(adapter.profilePath() + "/config.toml", *test.text);
        EXPECT_EQ(adapter.configuredModel(), test.model);
        EXPECT_EQ(adapter.isProfileCurrent(), test.current);
    }
}

TEST(CodexAdapterProfile, InstructionsAreRewrittenOnlyWhenTheirBytesDiffer) {
    const QByteArray text = CodexAdapter::instructions();
    // Sizes are in bytes. One double newline and two newlines in all mean two paragraphs split by
    // one blank line, with no other break. Changing the instruction text means updating these
    // numbers.
    EXPECT_EQ(text.size(), 856);
    EXPECT_FALSE(text.endsWith('\n'));
    EXPECT_EQ(text.count("\n\n"), 1);
    EXPECT_EQ(text.count('\n'), 2);

    AdapterSandbox box;
    const CodexAdapter adapter = box.adapter();
    // The profile folder is prepare's to make; without it the write fails and nothing appears.
    EXPECT_THROW(adapter.updateProjectInstructions(), AdapterError);
    EXPECT_FALSE(QFileInfo::exists(adapter.profilePath()));

    CodexAdapter::makeDirectory(adapter.profilePath());
    const QString path = adapter.profilePath() + "/instructions.md";
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    // Content goes in first and the time is set afterwards, because writing would move the
    // modification time to now. The file is opened because setFileTime needs an open file.
    const auto age = [&](const QByteArray& content) {
        AdapterSandbox::write(path, content);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(old, QFileDevice::FileModificationTime);
    };
    // Builds a new QFileInfo on each call, so the time comes from the disk and not from an earlier
    // cached look.
    const auto modified = [&] { return QFileInfo(path).lastModified().toUTC(); };

    age(text);
    adapter.updateProjectInstructions();
    // Compared in whole seconds, since a file system may not keep the finer part of the time.
    EXPECT_EQ(modified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    // One added newline is enough to count as different, and an empty file is refilled like any
    // other.
    for (const QByteArray& edited : {text + "\n", QByteArray("Be brief."), QByteArray()}) {
        age(edited);
        adapter.updateProjectInstructions();
        EXPECT_EQ(AdapterSandbox::read(path), text);
        // The old time is three days back, so a minute's margin separates a real rewrite from
        // rounding.
        EXPECT_GT(modified(), old.addSecs(60));
        EXPECT_EQ(AdapterSandbox::modeOf(path), 0600u);
    }
}

TEST(CodexAdapterProfile, TomlStringEscapesLikeJsonButNeverTheSlash) {
    // The expected texts are C++ literals, so each backslash in the result appears doubled here.
    // U+007F is escaped because TOML forbids it raw, although JSON would allow it; Chinese text
    // passes through unchanged.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/a/b c/d", "\"/a/b c/d\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\path", "\"C:\\\\path\""},
        {"tab\tline\nreturn\r", "\"tab\\tline\\nreturn\\r\""},
        {QString(QChar(1)) + QChar(0x7f), "\"\\u0001\\u007f\""},
        {"中文 文件夹", "\"中文 文件夹\""},
        {"", "\"\""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CodexAdapter::tomlString(text), expected) << text.toStdString();
}

TEST(CodexAdapterProfile, ControlsListKnownModelsInCatalogOrder) {
    AdapterSandbox box;
    const QString catalog = box.path(QStringLiteral("catalog.json"));
    // The catalog file does not exist yet. The script opens it only when run, so one script serves
    // every catalog that controlsFor writes below, and installed can find the CLI before there is
    // anything to print.
    catalogCLI(box, catalog);
    const CodexAdapter adapter = box.adapter();
    const auto installation = adapter.installed();
    ASSERT_TRUE(installation.has_value());
    const auto controlsFor = [&](const QByteArray& json) {
        AdapterSandbox::write(catalog, json);
        return finish(adapter.controls(*installation));
    };

    const Outcome<QList<ModelControls>> outcome = controlsFor(R"({"models":[
        {"slug":"gpt-6-luna","context_window":128000},
        {"slug":"gpt-4","context_window":8000},
        {"slug":"gpt-6.2-astra","context_window":272000,"max_context_window":1000000,
         "supported_reasoning_levels":[{"effort":"low"},{"effort":"persistent"},{"effort":"xhigh"}]}
    ],"etag":"x"})");
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
    // Three entries go in and two come out: gpt-4 is not a known model, and the others keep their
    // catalog order.
    ASSERT_EQ(outcome.value->size(), 2);
    EXPECT_EQ(outcome.value->at(0).slug, QStringLiteral("gpt-6-luna"));
    const ModelControls& astra = outcome.value->at(1);
    EXPECT_EQ(astra.slug, QStringLiteral("gpt-6.2-astra"));
    // The unrecognised level "persistent" is left out without failing the entry, and the rest keep
    // their order.
    EXPECT_EQ(astra.efforts(), (QStringList{"low", "xhigh"}));
    EXPECT_EQ(astra.max_context_window, 1000000);
    // Nothing in this test makes the folder itself, so it comes from the adapter calls above.
    EXPECT_TRUE(QFileInfo(adapter.profilePath()).isDir());

    // A well-formed catalog without a known model is a success with an empty list, not an error.
    EXPECT_EQ(controlsFor(R"({"models":[{"slug":"gpt-4"}]})").value, QList<ModelControls>());
    // Like a strict decoder, one malformed entry, even of an unknown model, fails the catalog.
    for (const QByteArray& bad :
         {QByteArray(R"({"models":[{"slug":"gpt-4","context_window":"big"}]})"),
          QByteArray(R"({"models":[{"slug":5},{"slug":"gpt-6-sol"}]})"),
          QByteArray(R"({"entries":[]})")})
        EXPECT_EQ(controlsFor(bad).error, AdapterError::catalogUnreadable) << bad.constData();
    // Text that is not JSON at all yields a different error from JSON of the wrong shape, as it
    // does in prepare.
    const std::optional<QString> parserError = controlsFor("not json").error;
    ASSERT_TRUE(parserError.has_value());
    EXPECT_NE(*parserError, AdapterError::catalogUnreadable);
}
