// The order of the share rows, from the shares alone: a table of pairs for the rules, the order
// of a typical list, and the client's rows staying first and last while shares come and go,
// with the proxy under a model tester.

#include "filedetails/sharemodel.h"
#include "filedetails/sortedsharemodel.h"
#include "sharing/linkshare.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QTest>

using namespace ZAV;

namespace {

// lessThan is protected in the proxy. Making it public lets testPairs ask for one comparison
// directly, without reading it off a sorted list.
class ExposedSortedShareModel : public SortedShareModel
{
public:
    using SortedShareModel::lessThan;
};

// A share from a short description: "link:<label>", "placeholder", "internal",
// "dropplaceholder", "<type>:<display name>", "<type>" (no recipient), "plainlink" (a link
// kind that is no link object), or "" (no share at all).
SharePtr shareOf(const QString &description)
{
    // The account stays null, as the order does not depend on it. The description doubles as the
    // share's id, which is how order() can name the rows.
    const AccountPtr account;
    if (description.isEmpty())
        return {};
    // mid(5) drops "link:", so "link:A" becomes a link with the label "A".
    if (description.startsWith(QLatin1String("link:")))
        return QSharedPointer<LinkShare>::create(
            account, description, QString(), QString(), QStringLiteral("/x"), QString(), QString(),
            Share::Permissions(1), false, QUrl(), QDate(), QString(), description.mid(5), false);
    // The type says link, but the object is a plain Share, so a cast to LinkShare yields null.
    // This is the case testPairs expects a warning for.
    if (description == QLatin1String("plainlink"))
        return SharePtr::create(account, description, QString(), QString(), QStringLiteral("/x"),
                                Share::TypeLink);
    if (description == QLatin1String("placeholder"))
        return SharePtr::create(account, description, QString(), QString(), QStringLiteral("/x"),
                                Share::TypePlaceholderLink);
    if (description == QLatin1String("internal"))
        return SharePtr::create(account, description, QString(), QString(), QStringLiteral("/x"),
                                Share::TypeInternalLink);
    if (description == QLatin1String("dropplaceholder"))
        return SharePtr::create(account, description, QString(), QString(), QStringLiteral("/x"),
                                Share::TypeSecureFileDropPlaceholderLink);
    // The words above have to be handled first: toInt() gives 0 for a word, so "internal" would
    // end up as a user share. "10:Room" splits into type 10 and a recipient with the id "room" and
    // the name "Room".
    const QStringList parts = description.split(QLatin1Char(':'));
    const auto type = Share::ShareType(parts.at(0).toInt());
    ShareePtr sharee;
    // A bare number such as "0" has a single part and leaves the recipient null.
    if (parts.size() > 1)
        sharee = ShareePtr::create(parts.at(1).toLower(), parts.at(1), Sharee::Type(type));
    return SharePtr::create(account, description, QString(), QString(), QStringLiteral("/x"), type,
                            false, Share::Permissions(1), sharee);
}

// The caller's model takes ownership of the item when it is appended or inserted. For a null share
// no data is set, so reading ShareRole from the row yields a null SharePtr again.
QStandardItem *rowOf(const SharePtr &share)
{
    auto *item = new QStandardItem;
    if (share)
        item->setData(QVariant::fromValue(share), ShareModel::ShareRole);
    return item;
}

// Reads the ids in the proxy's order. A row without a share gives an empty string, so positions in
// the list stay equal to row numbers.
QStringList order(const QAbstractItemModel &proxy)
{
    QStringList ids;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const SharePtr share = proxy.index(row, 0).data(ShareModel::ShareRole).value<SharePtr>();
        ids.append(share ? share->getId() : QString());
    }
    return ids;
}

} // namespace

class TestSortedShareModel : public QObject
{
    Q_OBJECT

private slots:
    // Each row asks whether left sorts strictly before right. Many pairs appear in both
    // directions, because a comparison that is true both ways would leave the sorting undefined.
    void testPairs_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("less");
        QTest::newRow("upper-case label first") << "link:A"
                                                << "link:b" << true;
        QTest::newRow("lower-case after upper") << "link:b"
                                                << "link:A" << false;
        // This pair shows that case counts: "B" (66) comes before "a" (97) by character code,
        // while a comparison that ignores case would put "a" first.
        QTest::newRow("B before a") << "link:B"
                                    << "link:a" << true;
        // Equal labels must give false, as a sort needs a strict order.
        QTest::newRow("equal labels, left") << "link:same"
                                            << "link:same" << false;
        // The type decides before the name: Zed sorts after Anna, yet type 0 comes before type 1.
        QTest::newRow("user before group") << "0:Zed"
                                           << "1:Anna" << true;
        QTest::newRow("group after user") << "1:Anna"
                                          << "0:Zed" << false;
        QTest::newRow("upper-case group first") << "1:Bob"
                                                << "1:alice" << true;
        QTest::newRow("link before user") << "link:z"
                                          << "0:Anna" << true;
        QTest::newRow("user after link") << "0:Anna"
                                         << "link:z" << false;
        QTest::newRow("placeholder first") << "placeholder"
                                           << "link:A" << true;
        QTest::newRow("nothing before the placeholder") << "link:A"
                                                        << "placeholder" << false;
        // Type 10 is the highest number in this table, and the internal link still comes after it.
        QTest::newRow("internal last") << "internal"
                                       << "10:Room" << false;
        QTest::newRow("everything before internal") << "10:Room"
                                                    << "internal" << true;
        QTest::newRow("drop placeholder before users") << "dropplaceholder"
                                                       << "0:Anna" << true;
        QTest::newRow("links before the drop placeholder") << "link:x"
                                                           << "dropplaceholder" << true;
        QTest::newRow("e-mail before remote") << "4:x"
                                              << "6:a" << true;
        // Types compare as numbers: as text "10" would come before "7". The names x and a are in
        // reverse, so they cannot bring about the result.
        QTest::newRow("circle before room") << "7:x"
                                            << "10:a" << true;
        QTest::newRow("a recipient before none") << "0:Anna"
                                                 << "0" << true;
        QTest::newRow("none after a recipient") << "0"
                                                << "0:Anna" << false;
        QTest::newRow("link kind without link object") << "plainlink"
                                                       << "link:a" << false;
        // With a share missing on either side the answer is false, in both directions.
        QTest::newRow("no share left") << ""
                                       << "0:Anna" << false;
        QTest::newRow("no share right") << "0:Anna"
                                        << "" << false;
    }

    void testPairs()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(bool, less);
        // The source is declared before the proxy and so destroyed after it.
        QStandardItemModel source;
        source.appendRow(rowOf(shareOf(left)));
        source.appendRow(rowOf(shareOf(right)));
        ExposedSortedShareModel proxy;
        proxy.setSourceModel(&source);
        // An ignored message that never comes fails the test, so this also checks that the warning
        // is given. It has to be announced before the comparison that prints it.
        if (left == QLatin1String("plainlink") && right.startsWith(QLatin1String("link:")))
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("^One of compared shares is a null pointer")));
        // lessThan takes indexes of the source model, not of the proxy, whose rows may already be
        // swapped.
        QCOMPARE(proxy.lessThan(source.index(0, 0), source.index(1, 0)), less);
        QVERIFY(!proxy.lessThan(QModelIndex(), source.index(1, 0)));
    }

    void testTypicalOrder()
    {
        QStandardItemModel source;
        ExposedSortedShareModel proxy;
        // The tester is attached before there is a source, so it follows the model reset and each
        // insertion below, and reports a broken signal or index as a test failure.
        QAbstractItemModelTester tester(&proxy,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&source);
        // The rows are appended one at a time to a proxy already in use, and sort() is not called
        // here: the proxy itself has to place each row as it arrives.
        for (const char *description :
             {"internal", "10:Room", "1:staff", "0:bob", "link:b", "4:mail", "placeholder",
              "0:Anna", "dropplaceholder", "link:A", "7:circle", "6:remote"})
            source.appendRow(rowOf(shareOf(QLatin1String(description))));
        QCOMPARE(
            order(proxy),
            (QStringList{"placeholder", "link:A", "link:b", "dropplaceholder", "0:Anna", "0:bob",
                         "1:staff", "4:mail", "6:remote", "7:circle", "10:Room", "internal"}));

        // Later rows find their places; the client's rows keep theirs.
        source.appendRow(rowOf(shareOf(QStringLiteral("0:Carl"))));
        // Inserted at the top of the source, to show that the source position has no bearing on
        // the place in the proxy.
        source.insertRow(0, rowOf(shareOf(QStringLiteral("link:C"))));
        const QStringList now = order(proxy);
        QCOMPARE(now.first(), QStringLiteral("placeholder"));
        QCOMPARE(now.last(), QStringLiteral("internal"));
        // "A" < "C" < "b": upper-case letters first.
        QCOMPARE(now.indexOf(QStringLiteral("link:C")), 2);
        // "C" comes before "b" for users as well, so the users now read Anna, Carl, bob.
        QCOMPARE(now.indexOf(QStringLiteral("0:Carl")), now.indexOf(QStringLiteral("0:bob")) - 1);
    }
};

QTEST_GUILESS_MAIN(TestSortedShareModel)
#include "testsortedsharemodel.moc"
