// The unified search model against the test server's search providers: the pause before a
// search, sections in order, paging through "Load more results", the image sources of results,
// errors, abandoned searches, and where a clicked result opens.

#include "loopbackaccount.h"
#include "tray/unifiedsearchresultslistmodel.h"
#include "urlrecorder.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ZAV;
using FakeServer::SearchService;

namespace {

// Only the title is required. The subline comes from the title's first word, so "Calendar report
// 1" gets "in Calendar", and a title without a space, such as "a.txt", gets "in a.txt".
SearchService::Entry entry(const QString &title, const QString &resourceUrl = {},
                           const QString &icon = {}, const QString &thumbnail = {})
{
    SearchService::Entry result;
    result.title = title;
    result.subline = QStringLiteral("in ") + title.section(QLatin1Char(' '), 0, 0);
    result.resourceUrl = resourceUrl;
    result.icon = icon;
    result.thumbnailUrl = thumbnail;
    return result;
}

SearchService::Provider provider(const QString &id, const QString &name, int order, int count,
                                 int pageSize = 5)
{
    SearchService::Provider result;
    result.id = id;
    result.name = name;
    result.order = order;
    result.pageSize = pageSize;
    for (int i = 1; i <= count; ++i) {
        result.entries.append(entry(QStringLiteral("%1 report %2").arg(name).arg(i),
                                    QStringLiteral("https://example.test/%1/%2").arg(id).arg(i)));
    }
    return result;
}

} // namespace

// Each test function gets a new server, account and model from init(), so request counts, known
// providers and injected faults never carry over from one test to the next, nor between the rows
// of a data-driven test.
class TestUnifiedSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopbackAccount> _server;
    // Declared after the server and before the tester, so that even without cleanup() the members
    // would go in the order tester, model, server.
    std::unique_ptr<UnifiedSearchResultsListModel> _model;
    std::unique_ptr<QAbstractItemModelTester> _tester;

    // Both references point into _server, which init() replaces for every test. Don't keep them
    // beyond the test that took them.
    FakeServer::FakeServerHandler &handler() { return _server->handler(); }
    SearchService &search() { return _server->handler().search(); }

    // The full request path as the server's log and its injections know it. Counting and fault
    // injection both build their paths here, so they can't drift apart.
    QString ocsPath(const QString &endpoint) const
    {
        return _server->handler().basePath() + QStringLiteral("/ocs/v2.php") + endpoint;
    }

    // Counts requests for the list of providers only. The searches go to longer paths below it,
    // /search/providers/<id>/search, and don't add to this number; they are found in
    // search().searches().
    int providerRequests()
    {
        return int(handler().requests("GET", ocsPath(QStringLiteral("/search/providers"))).size());
    }

    // A search of the term without the pause; true once every provider's answer is in.
    bool runSearch(const QString &term, int expectedSearches)
    {
        // The service's record of searches grows through the whole test, so a second runSearch()
        // has to count from where the first one ended.
        const int before = int(search().searches().size());
        _model->setSearchTerm(term);
        // Ends the pause by hand, so that tests which aren't about the pause don't have to sit
        // through it.
        _model->slotSearchTermEditingFinished();
        // Runs the event loop, without which neither the model nor the loopback server would get
        // any further. Both conditions are needed: the count keeps the wait from ending before the
        // requests have gone out, the progress flag from ending before the answers are in the
        // list. Searches that fail by injection aren't counted, so expectedSearches must leave
        // them out. After 10 seconds the result is false.
        return QTest::qWaitFor(
            [&] {
                return search().searches().size() >= before + expectedSearches
                    && !_model->isSearchInProgress();
            },
            10000);
    }

    // The whole list as text, in row order, so one comparison checks sections, sorting and paging
    // together. The trigger row has an empty title and is therefore written as "[more files]",
    // with the id of its provider.
    QStringList titles() const
    {
        QStringList result;
        for (int row = 0; row < _model->rowCount(); ++row) {
            const QModelIndex index = _model->index(row);
            result.append(
                index.data(UnifiedSearchResultsListModel::TypeRole).toInt()
                        == SearchResultRow::FetchMoreTrigger
                    ? QStringLiteral("[more %1]")
                          .arg(index.data(UnifiedSearchResultsListModel::ProviderIdRole).toString())
                    : index.data(UnifiedSearchResultsListModel::TitleRole).toString());
        }
        return result;
    }

    // The first row with this title, or an invalid index when there is none; callers have to check
    // isValid() before they trust the row's data.
    QModelIndex rowTitled(const QString &title) const
    {
        for (int row = 0; row < _model->rowCount(); ++row) {
            if (_model->index(row).data(UnifiedSearchResultsListModel::TitleRole) == title)
                return _model->index(row);
        }
        return {};
    }

private slots:
    void init()
    {
        _server = std::make_unique<LoopbackAccount>();
        // 17 entries in pages of 10: the first page is full and gets a trigger row, the second has
        // the remaining 7 and ends the paging.
        search().addProvider(provider(QStringLiteral("files"), QStringLiteral("Files"), 2, 17, 10));
        // Messages and Calendar share order 1 and are added against the alphabet, so Calendar
        // comes first only if the model sorts equal orders by name.
        search().addProvider(
            provider(QStringLiteral("talk-message"), QStringLiteral("Messages"), 1, 4));
        search().addProvider(
            provider(QStringLiteral("calendar"), QStringLiteral("Calendar"), 1, 2));
        // This provider and the nameless one are ones the model must leave out. With order 0 their
        // rows would stand at the very top if it didn't. It is also why a search of the default
        // providers expects 3 requests and not 5.
        search().addProvider(
            provider(QStringLiteral("talk-message-current"), QStringLiteral("Current room"), 0, 3));
        search().addProvider(provider(QStringLiteral("nameless"), QString(), 0, 3));
        _model = std::make_unique<UnifiedSearchResultsListModel>(_server->account());
        // Follows the model's signals through the whole test and checks that row insertions,
        // removals and resets fit what the model then reports. In this mode a mismatch fails the
        // running test.
        _tester = std::make_unique<QAbstractItemModelTester>(
            _model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        // The tester watches the model and the model works with the server's account, so they go
        // in the reverse of the order in init().
        _tester.reset();
        _model.reset();
        _server.reset();
    }

    // Typing a second letter within the pause sends one set of requests, for the whole term.
    void testPauseBeforeSearching()
    {
        // Has to exist before the first letter, or the first of the four changes counted below
        // would be missed.
        QSignalSpy waiting(_model.get(),
                           &UnifiedSearchResultsListModel::waitingForSearchTermEditEndChanged);
        QElapsedTimer clock;
        clock.start();
        _model->setSearchTerm(QStringLiteral("r"));
        QVERIFY(_model->waitingForSearchTermEditEnd());
        // Shorter than the pause, so the second letter arrives while the first one's pause is
        // still running.
        QTest::qWait(300);
        _model->setSearchTerm(QStringLiteral("re"));
        QVERIFY(_model->waitingForSearchTermEditEnd());
        QCOMPARE(providerRequests(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!_model->waitingForSearchTermEditEnd(), 5000);
        // The second letter must start the pause anew: 300 ms of waiting plus a full 800 ms. If
        // the first pause simply ran on, the search would begin about 800 ms after the clock
        // started and this would fail.
        QVERIFY(clock.elapsed() >= 300 + 800);
        QTRY_VERIFY_WITH_TIMEOUT(search().searches().size() == 3 && !_model->isSearchInProgress(),
                                 10000);
        // Waits longer than one more 800 ms pause, so that a timer left over from the first letter
        // would have fired and shown up in the counts below.
        QTest::qWait(900);
        QCOMPARE(providerRequests(), 1);
        QStringList terms, ids;
        for (const auto &searched : search().searches()) {
            terms.append(searched.term);
            ids.append(searched.providerId);
            // A first page is recorded with cursor -1; the later page in testLoadMore() is
            // recorded with 10.
            QCOMPARE(searched.cursor, -1);
        }
        QCOMPARE(terms, QStringList(3, QStringLiteral("re")));
        // Without the current room and the nameless provider. The three go out at once over
        // several connections, so the server may take them in any order.
        ids.sort();
        QCOMPARE(ids,
                 (QStringList{QStringLiteral("calendar"), QStringLiteral("files"),
                              QStringLiteral("talk-message")}));
        // true, false for the restarted pause, true, false at its end
        QCOMPARE(waiting.size(), 4);
        // Two Calendar rows, four Messages rows, the first ten Files rows and the Files trigger:
        // 17 in all.
        QCOMPARE(_model->rowCount(), 2 + 4 + 10 + 1);

        // The providers are known now: the next search asks them at once.
        QVERIFY(runSearch(QStringLiteral("report 1"), 3));
        QCOMPARE(providerRequests(), 1);
    }

    // Sections by order, equal orders by name, each provider's rows together, and the trigger
    // row after them; whatever the order the answers come in.
    void testSections()
    {
        // Makes Calendar, the first section, answer last. Its rows then have to be put in above
        // those already shown; a model that just appended answers would fail the comparison of
        // titles.
        handler().injectDelay("GET", ocsPath(QStringLiteral("/search/providers/calendar/search")),
                              300);
        QVERIFY(runSearch(QStringLiteral("report"), 3));
        QStringList expected;
        for (int i = 1; i <= 2; ++i)
            expected << QStringLiteral("Calendar report %1").arg(i);
        for (int i = 1; i <= 4; ++i)
            expected << QStringLiteral("Messages report %1").arg(i);
        for (int i = 1; i <= 10; ++i)
            expected << QStringLiteral("Files report %1").arg(i);
        expected << QStringLiteral("[more files]");
        QCOMPARE(titles(), expected);

        const QModelIndex first = _model->index(0);
        QCOMPARE(first.data(UnifiedSearchResultsListModel::ProviderNameRole).toString(),
                 QStringLiteral("Calendar"));
        QCOMPARE(first.data(UnifiedSearchResultsListModel::SublineRole).toString(),
                 QStringLiteral("in Calendar"));
        QCOMPARE(first.data(UnifiedSearchResultsListModel::ResourceUrlRole).toUrl(),
                 QUrl(QStringLiteral("https://example.test/calendar/1")));
        QCOMPARE(first.data(UnifiedSearchResultsListModel::TypeAsStringRole).toString(),
                 QStringLiteral("Default"));
        // Files has the highest order, so its trigger is the last row of the whole list. The row
        // carries its provider's name and id, which a click needs, but no title.
        const QModelIndex trigger = _model->index(_model->rowCount() - 1);
        QCOMPARE(trigger.data(UnifiedSearchResultsListModel::TypeAsStringRole).toString(),
                 QStringLiteral("FetchMoreTrigger"));
        QCOMPARE(trigger.data(UnifiedSearchResultsListModel::ProviderNameRole).toString(),
                 QStringLiteral("Files"));
        QVERIFY(trigger.data(UnifiedSearchResultsListModel::TitleRole).toString().isEmpty());
    }

    // "Load more results": the next page goes before the trigger row; a short page ends the
    // paging and takes the trigger away.
    void testLoadMore()
    {
        // All three providers are asked, but only Files has matching titles: ten rows of its first
        // page and the trigger make 11.
        QVERIFY(runSearch(QStringLiteral("Files report"), 3));
        QCOMPARE(_model->rowCount(), 11);
        // Created after the first search, so it counts just the changes of the page fetch: one
        // when the id is set, one when it is cleared.
        QSignalSpy fetching(
            _model.get(),
            &UnifiedSearchResultsListModel::currentFetchMoreInProgressProviderIdChanged);

        // Empties the record so that the checks below see the page request alone, at position 0.
        search().clearSearches();
        _model->fetchMoreTriggerClicked(QStringLiteral("files"));
        // Checked before the event loop runs again: the id is set within the click itself, which
        // is what lets the second click be turned away.
        QCOMPARE(_model->currentFetchMoreInProgressProviderId(), QStringLiteral("files"));
        QVERIFY(_model->isSearchInProgress());
        // One page at a time.
        _model->fetchMoreTriggerClicked(QStringLiteral("files"));
        QTRY_VERIFY_WITH_TIMEOUT(!_model->isSearchInProgress(), 10000);
        QVERIFY(_model->currentFetchMoreInProgressProviderId().isEmpty());
        QCOMPARE(fetching.size(), 2);
        QCOMPARE(search().searches().size(), 1);
        // The first page held entries 1 to 10, so the next one starts from cursor 10.
        QCOMPARE(search().searches().at(0).cursor, 10);
        QCOMPARE(search().searches().at(0).term, QStringLiteral("Files report"));

        QStringList expected;
        // 10 rows of the first page and 7 of the second, without a trigger: a leftover trigger
        // would add an 18th title to the list.
        for (int i = 1; i <= 17; ++i)
            expected << QStringLiteral("Files report %1").arg(i);
        QCOMPARE(titles(), expected);

        // Not paginated any more: nothing happens.
        _model->fetchMoreTriggerClicked(QStringLiteral("files"));
        QVERIFY(_model->currentFetchMoreInProgressProviderId().isEmpty());
        QCOMPARE(search().searches().size(), 1);
    }

    // A page that is not the last keeps the trigger after the new rows.
    void testLoadMoreKeepsTheTrigger()
    {
        // 25 entries in pages of 10 leave 5 after the second page, so that page is full and not
        // the last.
        auto files = provider(QStringLiteral("files"), QStringLiteral("Files"), 2, 25, 10);
        search().addProvider(files);
        QVERIFY(runSearch(QStringLiteral("Files report"), 3));
        _model->fetchMoreTriggerClicked(QStringLiteral("files"));
        QTRY_VERIFY_WITH_TIMEOUT(!_model->isSearchInProgress()
                                     && _model->currentFetchMoreInProgressProviderId().isEmpty(),
                                 10000);
        // Two pages of 10 and one trigger. The trigger moved from row 10 to row 20, and row 19,
        // just before it, holds entry 20.
        QCOMPARE(_model->rowCount(), 21);
        QCOMPARE(titles().constLast(), QStringLiteral("[more files]"));
        QCOMPARE(titles().at(19), QStringLiteral("Files report 20"));
    }

    // When a provider gets a "Load more results" row.
    void testTriggerRow_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<bool>("cursorAsText");
        QTest::addColumn<bool>("trigger");

        QTest::newRow("full page") << 12 << 5 << false << true;
        // More entries remain, but the page has only 4. Next to the row above, which has the same
        // 12 entries and pages of 5, this fixes the smallest page that gets a trigger at 5.
        QTest::newRow("four entries of more") << 12 << 4 << false << false;
        // The page is full with 5 entries, but nothing is left to load.
        QTest::newRow("last page") << 5 << 5 << false << false;
        // Same sizes as the first case, with the cursor sent as text: the five results are still
        // listed, but no trigger is offered.
        QTest::newRow("cursor as text") << 12 << 5 << true << false;
    }

    void testTriggerRow()
    {
        QFETCH(int, entries);
        QFETCH(int, pageSize);
        QFETCH(bool, cursorAsText);
        QFETCH(bool, trigger);

        // Removes the providers from init(), so that exactly one search goes out and all rows
        // belong to "mail".
        search().clearProviders();
        auto mail = provider(QStringLiteral("mail"), QStringLiteral("Mail"), 3, entries, pageSize);
        mail.cursorAsText = cursorAsText;
        search().addProvider(mail);
        QVERIFY(runSearch(QStringLiteral("report"), 1));
        // The cases give 5 + 1 = 6, 4, 5 and 5 rows. The row count and the last title are checked
        // separately, so a surplus row of another kind is noticed too.
        QCOMPARE(_model->rowCount(), qMin(entries, pageSize) + (trigger ? 1 : 0));
        QCOMPARE(titles().constLast() == QStringLiteral("[more mail]"), trigger);
    }

    // Clearing the term empties the list at once and starts nothing.
    void testClearingTheTerm()
    {
        QVERIFY(runSearch(QStringLiteral("report"), 3));
        QVERIFY(_model->rowCount() > 0);
        // Set up after the search, so the one reset it counts is that of the clearing.
        QSignalSpy reset(_model.get(), &QAbstractItemModel::modelReset);
        // Counts requests of every kind, so a new fetch of the provider list would be noticed as
        // well as a search.
        const int requests = int(handler().requestLog().size());
        _model->setSearchTerm(QString());
        QCOMPARE(_model->rowCount(), 0);
        QCOMPARE(reset.size(), 1);
        QVERIFY(!_model->isSearchInProgress());
        QVERIFY(!_model->waitingForSearchTermEditEnd());
        // Longer than the 800 ms pause, so a timer that clearing the term failed to stop would
        // have sent its request by now.
        QTest::qWait(1000);
        QCOMPARE(handler().requestLog().size(), requests);
        // The same term again does nothing.
        _model->setSearchTerm(QString());
        QCOMPARE(reset.size(), 1);
    }

    // Answers to an abandoned term never reach the list.
    void testAbandonedSearch()
    {
        // This first search also makes the providers known. Without it the next one would have to
        // fetch their list first, and its searches might not be under way when it is abandoned.
        QVERIFY(runSearch(QStringLiteral("report"), 3));
        handler().injectDelay("GET", ocsPath(QStringLiteral("/search/providers/files/search")),
                              400);
        _model->setSearchTerm(QStringLiteral("Calendar"));
        _model->slotSearchTermEditingFinished();
        QVERIFY(_model->isSearchInProgress());
        // Gives the requests for "Calendar" time to go out, while the delayed Files answer is
        // still some 350 ms away.
        QTest::qWait(50);
        _model->setSearchTerm(QStringLiteral("Messages report 3"));
        // Changing the term ends the running search at once, before the new one has started.
        QVERIFY(!_model->isSearchInProgress());
        _model->slotSearchTermEditingFinished();
        QTRY_VERIFY_WITH_TIMEOUT(!_model->isSearchInProgress(), 10000);
        // Let the delayed answer of the first term arrive.
        QTest::qWait(600);
        // The term fits a single title, so any row left over from "report" or "Calendar" would
        // show here.
        QCOMPARE(titles(), QStringList{QStringLiteral("Messages report 3")});
    }

    // Terms with the URL's own characters arrive as typed.
    void testTermEncoding()
    {
        // Put into the URL unencoded, "&" and "=" would split the query, "#" would end it, and "+"
        // could be read as a space. The "%20" is typed text, so it must arrive as these three
        // characters and not as a space.
        const QString term = QStringLiteral("a&b=c+d #ü%20");
        QVERIFY(runSearch(term, 3));
        QCOMPARE(search().searches().constLast().term, term);
    }

    // One failing provider must not cost the others their results, and its error text is kept
    // until the user changes the term.
    void testProviderErrors()
    {
        handler().injectError("GET", ocsPath(QStringLiteral("/search/providers/files/search")),
                              500);
        // The failed search never reaches the search service.
        QVERIFY(runSearch(QStringLiteral("report"), 2));
        // The other providers' results are there.
        QCOMPARE(_model->rowCount(), 2 + 4);
        // Every message ends with a line break, so a single error splits into two parts, the
        // second one empty.
        const QStringList lines = _model->errorString().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.constLast().isEmpty());
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Search has failed for 'report'. Error: ")),
                 qPrintable(lines.at(0)));

        // Errors accumulate line by line until the term changes.
        _model->slotSearchTermEditingFinished();
        // The same term is searched again without setSearchTerm(), so the first message stays and
        // the second failure adds its own line: two line breaks.
        QTRY_VERIFY_WITH_TIMEOUT(_model->errorString().count(QLatin1Char('\n')) == 2
                                     && !_model->isSearchInProgress(),
                                 10000);
        // Created after both failures, so the single change it counts is the clearing.
        QSignalSpy errors(_model.get(), &UnifiedSearchResultsListModel::errorStringChanged);
        _model->setSearchTerm(QStringLiteral("other"));
        QVERIFY(_model->errorString().isEmpty());
        QCOMPARE(errors.size(), 1);
    }

    // Without providers nothing is searched, and the next search asks for them again.
    void testProvidersFailure()
    {
        // The id is kept so that the fault can be taken away again before the second search.
        const int failure
            = handler().injectError("GET", ocsPath(QStringLiteral("/search/providers")), 503);
        _model->setSearchTerm(QStringLiteral("report"));
        _model->slotSearchTermEditingFinished();
        // The error text marks the end of this attempt, as no search follows whose arrival could
        // be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!_model->errorString().isEmpty(), 10000);
        QVERIFY2(_model->errorString().startsWith(
                     QStringLiteral("Failed to fetch search providers for 'report'. Error: ")),
                 qPrintable(_model->errorString()));
        QVERIFY(_model->errorString().endsWith(QLatin1Char('\n')));
        QVERIFY(search().searches().isEmpty());

        handler().removeInjection(failure);
        QVERIFY(runSearch(QStringLiteral("report 2"), 3));
        // The failed request and its repetition. A failure must not be remembered as an empty list
        // of providers, or the second search would have nothing to ask.
        QCOMPARE(providerRequests(), 2);
        // One hit for each provider: Files has only 17 entries, so "report 2" can't also match a
        // "report 20".
        QCOMPARE(
            titles(),
            (QStringList{QStringLiteral("Calendar report 2"), QStringLiteral("Messages report 2"),
                         QStringLiteral("Files report 2")}));
    }

    // A search model without an account starts nothing.
    void testWithoutAccount()
    {
        // A model of its own, since the one from init() has an account. That one stays idle here,
        // so the empty request log at the end speaks for both.
        UnifiedSearchResultsListModel model(AccountPtr{});
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSearchTerm(QStringLiteral("report"));
        // Has to be announced before the call that logs it. The test also fails if the message
        // doesn't come.
        QTest::ignoreMessage(QtCriticalMsg, "Account state is invalid. Could not start search!");
        model.slotSearchTermEditingFinished();
        QVERIFY(!model.isSearchInProgress());
        model.fetchMoreTriggerClicked(QStringLiteral("files"));
        QVERIFY(handler().requestLog().isEmpty());
    }

    // The image sources of a result: a thumbnail on the server and/or an icon, the server's
    // icon names turned into our theme icons.
    void testResultIcons_data()
    {
        // The first two columns are what the server sends, the others what the model must make of
        // it. The white icon files belong to the dark roles and the black ones to the light roles.
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("thumbnail");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
        QTest::addColumn<bool>("isThumbnail");

        // The server's URL is known once a test runs.
        const QString server = QStringLiteral("{server}");
        const QString white = QStringLiteral(":/client/theme/white/");
        const QString black = QStringLiteral(":/client/theme/black/");
        QTest::newRow("theme icon by name")
            << QStringLiteral("icon-folder") << QString() << white + QStringLiteral("folder.svg")
            << black + QStringLiteral("folder.svg") << false;
        // "icon-folder" leads straight to folder.svg, while this name has no file of its own, so
        // the word "contacts" in it picks the icon.
        QTest::newRow("icon name without a file: keyword")
            << QStringLiteral("icon-contacts-dark") << QString()
            << white + QStringLiteral("wizard-groupware.svg")
            << black + QStringLiteral("wizard-groupware.svg") << false;
        QTest::newRow("icon name without keyword")
            << QStringLiteral("icon-unknown") << QString() << white + QStringLiteral("change.svg")
            << black + QStringLiteral("change.svg") << false;
        QTest::newRow("other text")
            << QStringLiteral("mail") << QString() << white + QStringLiteral("change.svg")
            << black + QStringLiteral("change.svg") << false;
        QTest::newRow("absolute icon URL")
            << QStringLiteral("https://elsewhere.test/i.svg") << QString()
            << QStringLiteral("https://elsewhere.test/i.svg")
            << QStringLiteral("https://elsewhere.test/i.svg") << false;
        // The path is put behind the server's URL, and the bare question mark at its end has to
        // survive that.
        QTest::newRow("server icon path ending in a question mark")
            << QStringLiteral("/apps/mail/img/mail.svg?") << QString()
            << server + QStringLiteral("/apps/mail/img/mail.svg?")
            << server + QStringLiteral("/apps/mail/img/mail.svg?") << false;
        QTest::newRow("thumbnail with a query")
            << QString() << QStringLiteral("/index.php/core/preview?fileId=3&x=32&y=32")
            << server + QStringLiteral("/index.php/core/preview?fileId=3&x=32&y=32")
            << server + QStringLiteral("/index.php/core/preview?fileId=3&x=32&y=32") << true;
        // With both given, the sources are joined by a semicolon, thumbnail first, and the result
        // counts as a thumbnail.
        QTest::newRow("thumbnail and icon")
            << QStringLiteral("icon-folder") << QStringLiteral("/index.php/core/preview?fileId=4")
            << server + QStringLiteral("/index.php/core/preview?fileId=4;") + white
                + QStringLiteral("folder.svg")
            << server + QStringLiteral("/index.php/core/preview?fileId=4;") + black
                + QStringLiteral("folder.svg")
            << true;
        QTest::newRow("neither") << QString() << QString() << QString() << QString() << false;
    }

    void testResultIcons()
    {
        QFETCH(QString, icon);
        QFETCH(QString, thumbnail);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        QFETCH(bool, isThumbnail);
        dark.replace(QStringLiteral("{server}"), _server->serverUrl().toString());
        light.replace(QStringLiteral("{server}"), _server->serverUrl().toString());

        SearchService::Provider icons;
        icons.id = QStringLiteral("icons");
        icons.name = QStringLiteral("Icons");
        icons.entries.append(entry(QStringLiteral("icon case"), QString(), icon, thumbnail));
        // With the providers of init() gone, the one search yields a single row, which is the case
        // under test.
        search().clearProviders();
        search().addProvider(icons);
        QVERIFY(runSearch(QStringLiteral("icon case"), 1));
        QCOMPARE(_model->rowCount(), 1);
        const QModelIndex row = _model->index(0);
        QCOMPARE(row.data(UnifiedSearchResultsListModel::DarkIconsRole).toString(), dark);
        QCOMPARE(row.data(UnifiedSearchResultsListModel::LightIconsRole).toString(), light);
        QCOMPARE(row.data(UnifiedSearchResultsListModel::DarkIconsIsThumbnailRole).toBool(),
                 isThumbnail);
        QCOMPARE(row.data(UnifiedSearchResultsListModel::LightIconsIsThumbnailRole).toBool(),
                 isThumbnail);
    }

    // A provider's placeholder icon, and the rest of the roles.
    void testRoles()
    {
        const auto roles = _model->roleNames();
        const QList<QByteArray> names{
            "providerName", "providerId",  "darkImagePlaceholder", "lightImagePlaceholder",
            "darkIcons",    "lightIcons",  "darkIconsIsThumbnail", "lightIconsIsThumbnail",
            "resultTitle",  "subline",     "resourceUrlRole",      "isRounded",
            "type",         "typeAsString"};
        // The role numbers follow the list's order from 257, the first after Qt::UserRole:
        // "darkIcons" at position 4 is 261 and "typeAsString" at 13 is 270. Inserting a role in
        // the middle shifts all after it and fails here.
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(roles.value(257 + i), names.at(i));
        QCOMPARE(roles.value(Qt::DisplayRole), QByteArray("display"));

        search().clearProviders();
        for (const char *id :
             {"talk-message", "files", "deck", "calendar", "mail", "comments", "settings"}) {
            auto each = provider(QLatin1String(id), QLatin1String(id), 0, 1);
            // Replaces the generated title, so that one term finds all seven entries while each
            // row can still be found by its provider's id.
            each.entries[0].title = QStringLiteral("entry of ") + QLatin1String(id);
            // Wrapped in a QByteArray so that the text is compared; two plain char pointers would
            // be compared by address.
            each.entries[0].rounded = QByteArray(id) == "deck";
            search().addProvider(each);
        }
        QVERIFY(runSearch(QStringLiteral("entry of"), 7));
        // The icon depends on the provider's id. "settings" has none of its own and shows the
        // general change.svg.
        const QList<std::pair<const char *, const char *>> placeholders{
            {"talk-message", "wizard-talk.svg"}, {"files", "edit.svg"}, {"deck", "deck.svg"},
            {"calendar", "calendar.svg"},        {"mail", "email.svg"}, {"comments", "comment.svg"},
            {"settings", "change.svg"}};
        for (const auto &[id, file] : placeholders) {
            const QModelIndex row = rowTitled(QStringLiteral("entry of ") + QLatin1String(id));
            QVERIFY2(row.isValid(), id);
            QCOMPARE(row.data(UnifiedSearchResultsListModel::DarkImagePlaceholderRole).toString(),
                     QStringLiteral(":/client/theme/white/") + QLatin1String(file));
            QCOMPARE(row.data(UnifiedSearchResultsListModel::LightImagePlaceholderRole).toString(),
                     QStringLiteral(":/client/theme/black/") + QLatin1String(file));
            QCOMPARE(row.data(UnifiedSearchResultsListModel::RoundedRole).toBool(),
                     QByteArray(id) == "deck");
            // "display" stays among the role names, but the model gives no data for it.
            QVERIFY(!row.data(Qt::DisplayRole).isValid());
        }
        // A number that is no row type gives an empty name instead of failing. The line after it
        // shows that the list is flat: a row has no child rows.
        QVERIFY(UnifiedSearchResultsListModel::resultTypeName(2).isEmpty());
        QCOMPARE(_model->rowCount(_model->index(0)), 0);
    }

    // A relative link of a result is placed on the server, its query kept.
    void testRelativeResourceUrl()
    {
        SearchService::Provider files;
        files.id = QStringLiteral("files");
        files.name = QStringLiteral("Files");
        files.entries.append(
            entry(QStringLiteral("a.txt"),
                  QStringLiteral("/index.php/apps/files/?dir=/Docs&scrollto=a.txt")));
        search().clearProviders();
        search().addProvider(files);
        QVERIFY(runSearch(QStringLiteral("a.txt"), 1));
        const QUrl url
            = _model->index(0).data(UnifiedSearchResultsListModel::ResourceUrlRole).toUrl();
        QCOMPARE(url,
                 QUrl(_server->serverUrl().toString()
                      + QStringLiteral("/index.php/apps/files/?dir=/Docs&scrollto=a.txt")));
        // Besides the equal URL, the query must still come apart into its items, which it wouldn't
        // if the question mark had been encoded as part of the path.
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("scrollto")),
                 QStringLiteral("a.txt"));
    }

    // A file found in a synchronised folder opens there; everything else in the browser.
    void testResultClicked_data()
    {
        // The first three columns are the click and what the folder finder would answer.
        // "askedFor" is the server path the finder must be asked for, empty when it must not be
        // asked at all; "opened" is the URL handed to the desktop, invalid when nothing may open.
        QTest::addColumn<QString>("providerId");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("localPaths");
        QTest::addColumn<QString>("askedFor");
        QTest::addColumn<QUrl>("opened");

        const QString fileUrl = QStringLiteral(
            "https://cloud.example.test/apps/files/?dir=/Docs/Sub&scrollto=a%20b.txt");
        // The "dir" item of the link is what the finder is asked for, and the folder it returns is
        // opened, not the file named by "scrollto".
        QTest::newRow("synchronised file")
            << QStringLiteral("files") << fileUrl
            << QStringList{QStringLiteral("/home/u/Cloud/Docs/Sub")} << QStringLiteral("/Docs/Sub")
            << QUrl::fromLocalFile(QStringLiteral("/home/u/Cloud/Docs/Sub"));
        QTest::newRow("file in the root")
            << QStringLiteral("files")
            << QStringLiteral("https://cloud.example.test/f?dir=/&scrollto=x")
            << QStringList{QStringLiteral("/home/u/Cloud")} << QStringLiteral("/")
            << QUrl::fromLocalFile(QStringLiteral("/home/u/Cloud"));
        // The finder is asked but knows no local folder, so the link itself is opened unchanged.
        QTest::newRow("not synchronised") << QStringLiteral("files") << fileUrl << QStringList()
                                          << QStringLiteral("/Docs/Sub") << QUrl(fileUrl);
        // "FileSearch" still counts as a file provider because it contains "file" when case is
        // ignored.
        QTest::newRow("provider name in another case")
            << QStringLiteral("FileSearch") << fileUrl << QStringList{QStringLiteral("/l/Sub")}
            << QStringLiteral("/Docs/Sub") << QUrl::fromLocalFile(QStringLiteral("/l/Sub"));
        // Without "scrollto" the link doesn't name a file. The finder isn't asked, although it
        // would have had an answer, and the link opens in the browser.
        QTest::newRow("no file name")
            << QStringLiteral("files") << QStringLiteral("https://cloud.example.test/f?dir=/Docs")
            << QStringList{QStringLiteral("/l")} << QString()
            << QUrl(QStringLiteral("https://cloud.example.test/f?dir=/Docs"));
        // Three steps up from /Docs lead above the root, so the path never reaches the finder and
        // the link opens as it is.
        QTest::newRow("folder outside the tree")
            << QStringLiteral("files")
            << QStringLiteral("https://cloud.example.test/f?dir=/Docs/../../..&scrollto=x")
            << QStringList{QStringLiteral("/l")} << QString()
            << QUrl(QStringLiteral("https://cloud.example.test/f?dir=/Docs/../../..&scrollto=x"));
        // The same link as the synchronised file, but from a provider that isn't about files: the
        // finder stays unasked even though it has a path to offer.
        QTest::newRow("other provider")
            << QStringLiteral("calendar") << fileUrl << QStringList{QStringLiteral("/l")}
            << QString() << QUrl(fileUrl);
        // A link with the file scheme is not opened at all; the model only logs a warning.
        QTest::newRow("not a web address")
            << QStringLiteral("calendar") << QStringLiteral("file:///etc/passwd") << QStringList()
            << QString() << QUrl();
    }

    void testResultClicked()
    {
        QFETCH(QString, providerId);
        QFETCH(QString, url);
        QFETCH(QStringList, localPaths);
        QFETCH(QString, askedFor);
        QFETCH(QUrl, opened);

        OpenedUrls desktop;
        QStringList asked;
        // The finder refers to this test's local variables, while the model lives on until
        // cleanup(), so nothing may click a result after this function returns. It gives paths
        // only for the right account; asked with another one, the cases that expect a local folder
        // would fail.
        _model->setLocalFileFinder([&](const QString &serverPath, const AccountPtr &account) {
            asked.append(serverPath);
            return account == _server->account() ? localPaths : QStringList();
        });
        if (!opened.isValid())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("URL format is not supported")));
        _model->resultClicked(providerId, QUrl(url));
        // An empty "askedFor" demands that the finder was never called, not that it was called
        // with an empty path.
        QCOMPARE(asked, askedFor.isEmpty() ? QStringList() : QStringList{askedFor});
        QCOMPARE(desktop.opened, opened.isValid() ? QList<QUrl>{opened} : QList<QUrl>());
    }
};

// Runs with a core application only: the event loop serves the timers and the network, and no
// window system is needed.
QTEST_GUILESS_MAIN(TestUnifiedSearch)
#include "testunifiedsearch.moc"
