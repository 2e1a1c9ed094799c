// The recipient search against the test server's file-sharing app in process, under a model
// tester: the wait after typing, the rows of an answer (partial before exact, names with their
// additional info and kind), the search-globally row and the global search, the block list,
// the theme of the row's icon, errors, and typing faster than the server answers, whose late
// answers to earlier texts must not replace the current ones.

#include "config/theme.h"
#include "filedetails/shareemodel.h"
#include "folderfixture.h"
#include "screenshots.h"
#include "sharingservice.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace ZAV;
using FakeServer::SharingService;

namespace {

// Serves two uses: searches() filters the request log by it and injectError() matches on it, so a
// canned answer reaches exactly the requests that the tests count.
const QString shareesPath = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/sharees");

// Wraps the data in the envelope of the sharing API: meta with statuscode 200, and the data beside
// it. The HTTP status is not part of it and is given to injectError() separately.
QByteArray shareesReply(const QJsonObject &data)
{
    return QJsonDocument(
               QJsonObject{
                   {QStringLiteral("ocs"),
                    QJsonObject{{QStringLiteral("meta"),
                                 QJsonObject{{QStringLiteral("statuscode"), 200},
                                             {QStringLiteral("message"), QStringLiteral("OK")}}},
                                {QStringLiteral("data"), data}}}})
        .toJson(QJsonDocument::Compact);
}

// Builds one match as the server lists it, with the label outside and the id and kind inside
// "value". The kind is the server's number; testPartialBeforeExact() expects 1 to come out as
// Sharee::Group.
QJsonObject entry(const QString &label, const QString &shareWith, int type,
                  const QString &info = {})
{
    QJsonObject value{{QStringLiteral("shareWith"), shareWith},
                      {QStringLiteral("shareType"), type}};
    // Without info the key is absent, not empty, so the plain entries also cover an answer that
    // lacks it.
    if (!info.isEmpty())
        value.insert(QStringLiteral("shareWithAdditionalInfo"), info);
    return QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// Reads the rows through data(), as a view does, in model order. A comparison with the result
// therefore checks order, duplicates and the closing row together.
QStringList displayed(const ShareeModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row).data(Qt::DisplayRole).toString());
    return rows;
}

using Screenshots::darkPalette;

} // namespace

// QtTest calls init() and cleanup() around each test function and around each data row, so no test
// sees the rows, the request log or the injected answers of another. The model is driven through
// its public interface and checked against both its rows and the requests that reached the server.
class TestShareeModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _folders;
    // Uses the account state that the fixture owns, so it is declared after _folders and goes
    // before it.
    std::unique_ptr<ShareeModel> _model;
    // Checks the model's signals and indexes on each change during a test. A breach is reported as
    // a failure of the running test, even where the test compares nothing itself.
    std::unique_ptr<QAbstractItemModelTester> _tester;

    FakeServer::FakeServerHandler &handler() { return _folders->handler(); }

    // Only GET requests to the sharees path count here. As init() clears the log, the numbers in
    // the tests start from zero.
    QList<FakeServer::LoggedRequest> searches() const
    {
        return _folders->handler().requests("GET", shareesPath);
    }

    // Decodes percent escapes fully, so the result can be compared with the text as it was typed.
    static QString searchedFor(const FakeServer::LoggedRequest &request)
    {
        return QUrlQuery(request.url).queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded);
    }

    // Types the text, one character every intervalMs.
    void type(const QString &text, int intervalMs)
    {
        // Starts at one character, so "ann" is set as "a", "an" and "ann". There is no wait after
        // the last one: the method returns at the moment of the last keystroke, which the timing
        // checks rely on. The waits run the event loop, so a timer that is due can fire between
        // two keystrokes.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            _model->setSearchString(text.left(i));
            if (i < text.size())
                QTest::qWait(intervalMs);
        }
    }

private slots:
    void init()
    {
        _folders = std::make_unique<FolderFixture>();
        QVERIFY(_folders->connectAccount());
        // The fields used here are name, id and kind, and a final flag. Only Anna Far has the flag
        // set: a local search for "ann" does not list that entry, while the global search for
        // "far" does.
        handler().sharing().setSharees({
            {QStringLiteral("Anna Berg"), QStringLiteral("anna"), 0, {}, false},
            {QStringLiteral("Annabel"), QStringLiteral("annabel"), 0, {}, false},
            {QStringLiteral("Anna"), QStringLiteral("annagroup"), 1, {}, false},
            {QStringLiteral("Hanna Lee"), QStringLiteral("hanna@mail.test"), 4, {}, false},
            {QStringLiteral("Anna Far"), QStringLiteral("anna@far.test"), 6, {}, true},
        });
        // Drops whatever connecting the account has logged, so that a test can expect exactly one
        // or two requests.
        handler().clearRequestLog();
        _model = std::make_unique<ShareeModel>();
        // Attached before the account state is set, so that the changes this causes are checked
        // too.
        _tester = std::make_unique<QAbstractItemModelTester>(
            _model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Without an account state the model sends no search, as testAccountState() shows.
        _model->setAccountState(_folders->accountState());
    }

    void cleanup()
    {
        // The reverse of the order in init(): the tester watches the model, and the model uses the
        // account state of the fixture, so each goes before what it depends on.
        _tester.reset();
        _model.reset();
        _folders.reset();
        // The palette belongs to the application and outlives the fixture. testDarkMode() changes
        // it, and cleanup() runs after a failed test as well, so the next test starts in the light
        // theme again.
        QGuiApplication::setPalette(QPalette());
    }

    // Three keystrokes within the wait: one request, for the whole text, half a second after
    // the last; each keystroke empties the rows at once.
    void testTypingWaitsForAPause()
    {
        // Pins the default that the waits in the other tests are measured against, such as 600 and
        // 700 ms for "longer than the delay".
        QCOMPARE(_model->searchDelay(), 500);
        QSignalSpy reset(_model.get(), &QAbstractItemModel::modelReset);
        QElapsedTimer clock;
        clock.start();
        // Two pauses of 150 ms, so the last keystroke falls about 300 ms after the first, still
        // within the delay.
        type(QStringLiteral("ann"), 150);
        QCOMPARE(reset.count(), 3);
        QVERIFY(searches().isEmpty());
        QTRY_COMPARE(searches().size(), 1);
        // 300 ms of typing plus the delay of 500 ms, with 20 ms left for the tolerance of the
        // timer. A delay that ran from the first keystroke would send at about 500 ms and fail
        // here.
        QVERIFY(clock.elapsed() >= 300 + 480);
        QCOMPARE(searchedFor(searches().first()), QStringLiteral("ann"));
        const QUrlQuery query(searches().first().url);
        QCOMPARE(query.queryItemValue(QStringLiteral("itemType")), QStringLiteral("file"));
        QCOMPARE(query.queryItemValue(QStringLiteral("lookup")), QStringLiteral("false"));
        QTRY_VERIFY(!_model->fetchOngoing());
        // The four rows of the server come first, and the model adds the last one itself. Users
        // carry no kind in brackets, groups and email recipients do.
        QCOMPARE(displayed(*_model),
                 (QStringList{"Anna Berg", "Annabel", "Anna (group)", "Hanna Lee (email)",
                              "Search globally"}));
        // Longer than one more delay, so a second request for the same text would be in the log by
        // now.
        QTest::qWait(600);
        QCOMPARE(searches().size(), 1);
    }

    void testClearingSendsNothing()
    {
        // Has to be set before the search, because the kind of item travels in the query of the
        // request.
        _model->setShareItemIsFolder(true);
        _model->setSearchString(QStringLiteral("anna"));
        QTRY_VERIFY(_model->rowCount() > 0);
        QCOMPARE(QUrlQuery(searches().first().url).queryItemValue(QStringLiteral("itemType")),
                 QStringLiteral("folder"));
        // The text must match exactly, with both spaces. QtTest fails a test whose expected
        // message never comes, so this also proves that the model declined to fetch.
        QTest::ignoreMessage(QtInfoMsg, "Not fetching sharees for searchString:  \"\"");
        _model->setSearchString(QString());
        QCOMPARE(_model->rowCount(), 0);
        // 700 ms is past the delay of 500 ms; a request for the empty text would have been sent
        // within it. The one request left in the log is that for "anna".
        QTest::qWait(700);
        QCOMPARE(searches().size(), 1);
    }

    // Partial matches come before exact ones; the same user may stand twice.
    void testPartialBeforeExact()
    {
        // Despite its name, injectError() is used here with status 200 to serve a prepared answer.
        // It gives control over the order of the groups and over the duplicate.
        handler().injectError(
            "GET", shareesPath, 200,
            shareesReply(QJsonObject{
                {QStringLiteral("users"),
                 QJsonArray{entry(QStringLiteral("Ann"), QStringLiteral("ann"), 0)}},
                {QStringLiteral("groups"),
                 QJsonArray{entry(QStringLiteral("Sales"), QStringLiteral("sales"), 1)}},
                {QStringLiteral("exact"),
                 QJsonObject{{QStringLiteral("users"),
                              QJsonArray{entry(QStringLiteral("Ann"), QStringLiteral("ann"), 0)}}}},
            }));
        _model->setSearchString(QStringLiteral("ann"));
        // Two partial matches, one exact match and the search-globally row.
        QTRY_COMPARE(_model->rowCount(), 4);
        QCOMPARE(displayed(*_model),
                 (QStringList{"Ann", "Sales (group)", "Ann", "Search globally"}));
        QCOMPARE(_model->index(1).data(ShareeModel::TypeRole).toInt(), int(Sharee::Group));
        // ShareeRole hands out the sharee object itself, from which a caller gets the plain id
        // that the display text does not show.
        QCOMPARE(_model->index(0).data(ShareeModel::ShareeRole).value<ShareePtr>()->shareWith(),
                 QStringLiteral("ann"));
    }

    void testAdditionalInfo()
    {
        // The entry has a label, an id and info that all differ in their text or case, so the
        // strings below show which part goes where.
        handler().injectError("GET", shareesPath, 200,
                              shareesReply(QJsonObject{
                                  {QStringLiteral("groups"),
                                   QJsonArray{entry(QStringLiteral("Ann"), QStringLiteral("ann"), 1,
                                                    QStringLiteral("Sales"))}},
                              }));
        _model->setSearchString(QStringLiteral("ann"));
        QTRY_COMPARE(_model->rowCount(), 2);
        const QModelIndex row = _model->index(0);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("Ann (Sales) (group)"));
        // The text for the completer ends with the id where the display text ends with the kind:
        // "Ann (Sales) (ann)" against "Ann (Sales) (group)". Typing an id can thus match a row
        // that does not show it.
        QCOMPARE(row.data(ShareeModel::AutoCompleterStringMatchRole).toString(),
                 QStringLiteral("Ann (Sales) (ann)"));
        // A sharee has an empty icon; the search-globally row in testNoResults() has one.
        QCOMPARE(row.data(ShareeModel::IconRole).toString(), QString());
    }

    // An answer without matches still gives one row, so the user can go on to the global search.
    void testNoResults()
    {
        _model->setSearchString(QStringLiteral("nobody"));
        QTRY_COMPARE(_model->rowCount(), 1);
        const QModelIndex row = _model->index(0);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("Search globally"));
        QCOMPARE(row.data(ShareeModel::TypeRole).toInt(), int(Sharee::LookupServerSearch));
        // The last part of the icon's address is its colour, black in the light theme;
        // testDarkMode() expects white for the same row.
        QCOMPARE(row.data(ShareeModel::IconRole).toString(),
                 QStringLiteral("image://svgimage-custom-color/magnifying-glass.svg/black"));
    }

    // The global search goes out at once, with the lookup; its last row cannot be searched
    // again, and the next search is local again.
    void testGlobalSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("lastRow");
        QTest::addColumn<int>("rows");
        // The number of rows includes the closing one: "far" finds Anna Far and gives 1 + 1 = 2,
        // while "nobody" leaves the closing row alone.
        QTest::newRow("results") << "far"
                                 << "Global search results" << 2;
        QTest::newRow("none") << "nobody"
                              << "No results found" << 1;
    }

    void testGlobalSearch()
    {
        QFETCH(QString, search);
        QFETCH(QString, lastRow);
        QFETCH(int, rows);
        _model->setSearchString(search);
        // The local search has to be answered first. It accounts for the first of the two requests
        // expected below, and it puts a row in the model whose removal can then be seen.
        QTRY_VERIFY(_model->rowCount() > 0);
        // Made after the local search, so it counts just the changes of the global one.
        QSignalSpy mode(_model.get(), &ShareeModel::lookupModeChanged);
        _model->searchGlobally();
        QCOMPARE(_model->lookupMode(), ShareeModel::LookupMode::GlobalSearch);
        // No event loop has run since the call, so the emptied rows and the running fetch are
        // effects of searchGlobally() itself and not of a timer.
        QCOMPARE(_model->rowCount(), 0);
        QVERIFY(_model->fetchOngoing());
        QTRY_COMPARE(searches().size(), 2);
        QCOMPARE(QUrlQuery(searches().last().url).queryItemValue(QStringLiteral("lookup")),
                 QStringLiteral("true"));
        QTRY_COMPARE(_model->rowCount(), rows);
        const QModelIndex last = _model->index(rows - 1);
        QCOMPARE(last.data(Qt::DisplayRole).toString(), lastRow);
        // The closing row has a type of its own, different from the LookupServerSearch of the row
        // that offers the search. That is how a view can tell the two apart.
        QCOMPARE(last.data(ShareeModel::TypeRole).toInt(), int(Sharee::LookupServerSearchResults));
        QCOMPARE(_model->lookupMode(), ShareeModel::LookupMode::LocalSearch);
        // One change to the global mode and one back to the local mode when the answer is in.
        QCOMPARE(mode.count(), 2);
    }

    // A block list takes out exactly its sharees, one row removal each; the same id of another
    // kind stays.
    void testBlocklist()
    {
        _model->setSearchString(QStringLiteral("anna"));
        QTRY_COMPARE(_model->rowCount(), 5);
        // Exact matches move to the end: "anna" is the id of Anna Berg and, in another case, the
        // label of the group, so both follow the partial matches Annabel and Hanna Lee.
        QCOMPARE(displayed(*_model),
                 (QStringList{"Annabel", "Hanna Lee (email)", "Anna Berg", "Anna (group)",
                              "Search globally"}));
        // Both spies start after the search, so that the resets and signals of filling the rows
        // are not counted.
        QSignalSpy removed(_model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy ready(_model.get(), &ShareeModel::shareesReady);
        // Three entries, one hit. The first equals the group in id and kind, although its display
        // name is "x"; the second has the id of Anna Berg but the kind of a group, so it hits
        // nothing; the third is no sharee at all.
        _model->setShareeBlocklist(
            {QVariant::fromValue(ShareePtr::create(QStringLiteral("annagroup"), QStringLiteral("x"),
                                                   Sharee::Group)),
             QVariant::fromValue(
                 ShareePtr::create(QStringLiteral("anna"), QStringLiteral("y"), Sharee::Group)),
             QVariant(42)});
        QCOMPARE(removed.count(), 1);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(displayed(*_model),
                 (QStringList{"Annabel", "Hanna Lee (email)", "Anna Berg", "Search globally"}));
        // The number 42 is dropped from the list, while the sharee that matched no row is kept for
        // later answers.
        QCOMPARE(_model->shareeBlocklist().size(), 2);

        // The next answer leaves them out from the start.
        _model->setSearchString(QStringLiteral("ann"));
        // The old rows also numbered four, but setSearchString() empties them at once, so the wait
        // can only end on the new answer: three sharees and the search-globally row.
        QTRY_COMPARE(_model->rowCount(), 4);
        QVERIFY(!displayed(*_model).contains(QStringLiteral("Anna (group)")));
    }

    void testDarkMode()
    {
        _model->setSearchString(QStringLiteral("nobody"));
        QTRY_COMPARE(_model->rowCount(), 1);
        // The test needs the light theme at the start, or the palette below would change nothing.
        QVERIFY(!Theme::instance()->darkMode());
        QSignalSpy changed(_model.get(), &QAbstractItemModel::dataChanged);
        QGuiApplication::setPalette(darkPalette());
        QTRY_COMPARE(changed.count(), 1);
        // The third argument of dataChanged lists the roles. Only the icon is named, so a view
        // need not read the texts again.
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{ShareeModel::IconRole});
        // The row is the same one, and its icon changed without a new search.
        QCOMPARE(_model->index(0).data(ShareeModel::IconRole).toString(),
                 QStringLiteral("image://svgimage-custom-color/magnifying-glass.svg/white"));
    }

    void testError()
    {
        // The error number stands both in the HTTP status and in the meta of the body, and the
        // message stands in the body only.
        handler().injectError(
            "GET", shareesPath, 404,
            "{\"ocs\":{\"meta\":{\"statuscode\":404,\"message\":\"No such app\"},\"data\":[]}}");
        QSignalSpy error(_model.get(), &ShareeModel::displayErrorMessage);
        _model->setSearchString(QStringLiteral("anna"));
        // Waits through the typing delay as well as the answer, since the request leaves only
        // after the delay.
        QVERIFY(error.wait());
        QCOMPARE(error.first().at(0).toInt(), 404);
        QCOMPARE(error.first().at(1).toString(), QStringLiteral("No such app"));
        QVERIFY(!_model->fetchOngoing());
        // A failed search leaves no search-globally row either, unlike an answer without matches.
        QCOMPARE(_model->rowCount(), 0);
    }

    // Typing on while the server is slow: the answer to the earlier text comes last and is
    // dropped; the rows are those of the text in the field, and the search is over only when
    // that answer is in.
    void testTypingFasterThanAnswers()
    {
        // Slows down the answer for exactly this text; "annab" is answered without the delay and
        // so overtakes it.
        handler().sharing().setSearchDelay(QStringLiteral("ann"), 1500);
        type(QStringLiteral("ann"), 50);
        QTRY_COMPARE(searches().size(), 1);
        QVERIFY(_model->fetchOngoing());
        // Types the field anew from "a", with pauses of 4 x 50 = 200 ms. That is less than the
        // delay, so none of the shorter texts is sent and the log grows by one only.
        type(QStringLiteral("annab"), 50);
        // The answer for "ann" is still out at this point, yet the model no longer counts it as a
        // running fetch, because the text has changed since.
        QVERIFY(!_model->fetchOngoing());
        QTRY_COMPARE(searches().size(), 2);
        QCOMPARE(searchedFor(searches().last()), QStringLiteral("annab"));
        QTRY_COMPARE(displayed(*_model), (QStringList{"Annabel", "Search globally"}));
        QVERIFY(!_model->fetchOngoing());
        // The slow answer for "ann" arrives now and changes nothing.
        QSignalSpy reset(_model.get(), &QAbstractItemModel::modelReset);
        // The slow answer was due 1500 ms after its request, which was sent well before this line,
        // so it arrives within the wait.
        QTest::qWait(1500);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(displayed(*_model), (QStringList{"Annabel", "Search globally"}));
    }

    // The field emptied while a search is out: its late answer shows nothing.
    void testAnswerAfterTheFieldWasEmptied()
    {
        handler().sharing().setSearchDelay(QStringLiteral("anna"), 600);
        _model->setSearchString(QStringLiteral("anna"));
        // Makes sure the request has left before the field is emptied. Emptied sooner, the search
        // would be cancelled in the delay and no late answer would come.
        QTRY_COMPARE(searches().size(), 1);
        _model->setSearchString(QString());
        // 900 ms covers the 600 ms of the slow answer.
        QTest::qWait(900);
        QCOMPARE(_model->rowCount(), 0);
        QVERIFY(!_model->fetchOngoing());
    }

    // Without an account state there are no rows, and when it goes the model lets go of it.
    void testAccountState()
    {
        _model->setSearchString(QStringLiteral("anna"));
        QTRY_VERIFY(_model->rowCount() > 0);
        // Takes effect at once: the rows are gone before any event is handled.
        _model->setAccountState(nullptr);
        QCOMPARE(_model->rowCount(), 0);
        // The model still holds the text "anna" but has no account to search with. Since fetch()
        // skips the delay, the message has to be announced before the call.
        QTest::ignoreMessage(QtInfoMsg, "Not fetching sharees for searchString:  \"anna\"");
        _model->fetch();

        // A state owned by the test, for the account of the fixture, so that it can be destroyed
        // while the model uses it.
        auto state = AccountStatePtr(new AccountState(_folders->account()));
        _model->setAccountState(state.data());
        _model->setSearchString(QStringLiteral("hanna"));
        // The requests for "anna" and "hanna"; the refused fetch() between them sent nothing.
        // Waiting for the request only means that the state may go while the answer is still out.
        QTRY_COMPARE(searches().size(), 2);
        state.reset();
        // Retried, so that the event loop can run until the model has let go of the state.
        QTRY_COMPARE(_model->accountState(), nullptr);
        QCOMPARE(_model->rowCount(), 0);
        _model->setSearchString(QStringLiteral("bob"));
        // Can follow setSearchString() here, because the message comes only when the delay of 500
        // ms ends, within the wait below.
        QTest::ignoreMessage(QtInfoMsg, "Not fetching sharees for searchString:  \"bob\"");
        QTest::qWait(700);
    }
};

// Starts an application with a GUI, which the palette and the theme tests need.
QTEST_MAIN(TestShareeModel)
#include "testshareemodel.moc"
