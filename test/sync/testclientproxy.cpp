#include "account/clientproxy.h"
#include "account/systemproxyrunnable.h"
#include "config/configfile.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

using namespace ZAV;

Q_DECLARE_METATYPE(QNetworkProxy::ProxyType)

namespace {

QStringList capturedLines;
QtMessageHandler previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "brennicdrive.sync.clientproxy") == 0
        && type == QtInfoMsg) {
        capturedLines.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Stands in for the connection validator: takes the looked-up proxy in its slot.
class ProxyReceiver : public QObject
{
    Q_OBJECT
public:
    QList<QNetworkProxy> proxies;
    QList<QThread *> threads;

public slots:
    void slotSystemProxyLookedUp(const QNetworkProxy &proxy)
    {
        proxies.append(proxy);
        threads.append(QThread::currentThread());
    }
};

const char *const proxyVariables[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                      "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};

void clearProxyEnvironment()
{
    for (const char *name : proxyVariables)
        qunsetenv(name);
}

} // namespace

class TestClientProxy : public QObject
{
    Q_OBJECT

    QTemporaryDir _configDir;
    QTemporaryDir _platformRoot;

    // Proxy settings as the network settings page leaves them in the file. The password goes
    // in the older clients' form, which the configuration moves to the credential store on
    // reading; so the test needs no store of its own.
    void writeSettings(int type, const QString &host, int port, bool needsAuth, const QString &user,
                       const QString &password)
    {
        QSettings settings(ConfigFile().configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Proxy/type"), type);
        settings.setValue(QStringLiteral("Proxy/host"), host);
        settings.setValue(QStringLiteral("Proxy/port"), port);
        settings.setValue(QStringLiteral("Proxy/needsAuth"), needsAuth);
        settings.setValue(QStringLiteral("Proxy/user"), user);
        if (!password.isEmpty())
            settings.setValue(QStringLiteral("Proxy/pass"), password.toUtf8().toBase64());
        settings.sync();
    }

    static QNetworkProxy systemAnswerForHttpTcp()
    {
        return QNetworkProxyFactory::systemProxyForQuery(
                   QNetworkProxyQuery(QNetworkProxyQuery::TcpSocket, QStringLiteral("http")))
            .value(0, QNetworkProxy(QNetworkProxy::NoProxy));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_configDir.isValid() && _platformRoot.isValid());
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
        previousHandler = qInstallMessageHandler(captureHandler);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void init()
    {
        QFile::remove(ConfigFile().configFile());
        QVERIFY(!ConfigFile().exists());
        clearProxyEnvironment();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        capturedLines.clear();
    }

    void testSetupFromConfig_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("needsAuth");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QNetworkProxy>("expected");
        QTest::addColumn<QString>("logLine");

        const QString host = QStringLiteral("proxyhost");
        const QString u = QStringLiteral("u");
        const QString p = QStringLiteral("p");

        QTest::newRow("HTTP with credentials")
            << 3 << host << 3128 << true << u << p
            << QNetworkProxy(QNetworkProxy::HttpProxy, host, 3128, u, p)
            << QStringLiteral("Set proxy configuration to HTTP HttpProxy://proxyhost:3128");
        QTest::newRow("HTTP without credentials")
            << 3 << host << 8080 << false << u << p
            << QNetworkProxy(QNetworkProxy::HttpProxy, host, 8080)
            << QStringLiteral("Set proxy configuration to HTTP HttpProxy://proxyhost:8080");
        QTest::newRow("SOCKS5 without credentials")
            << 1 << QStringLiteral("socks") << 1080 << false << u << p
            << QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("socks"), 1080)
            << QStringLiteral("Set proxy configuration to SOCKS5 Socks5Proxy://socks:1080");
        QTest::newRow("SOCKS5 with credentials")
            << 1 << QStringLiteral("socks") << 1080 << true << u << p
            << QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("socks"), 1080, u, p)
            << QStringLiteral("Set proxy configuration to SOCKS5 Socks5Proxy://socks:1080");
        QTest::newRow("HTTP without a host")
            << 3 << QString() << 3128 << true << u << p << QNetworkProxy(QNetworkProxy::HttpProxy)
            << QStringLiteral("Set proxy configuration to HTTP HttpProxy://:0");
        QTest::newRow("no proxy, whatever is stored")
            << 2 << host << 3128 << true << u << p << QNetworkProxy(QNetworkProxy::NoProxy)
            << QStringLiteral("Set proxy configuration to use NO proxy");
        QTest::newRow("system proxy")
            << 0 << host << 3128 << true << u << p << systemAnswerForHttpTcp()
            << QStringLiteral("Set proxy configuration to use the preferred system proxy for "
                              "http tcp connections");
    }

    void testSetupFromConfig()
    {
        QFETCH(int, type);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, needsAuth);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QNetworkProxy, expected);
        QFETCH(QString, logLine);

        writeSettings(type, host, port, needsAuth, user, password);
        ClientProxy().setupQtProxyFromConfig();

        const QNetworkProxy applied = QNetworkProxy::applicationProxy();
        QCOMPARE(applied.type(), expected.type());
        QCOMPARE(applied.hostName(), expected.hostName());
        QCOMPARE(applied.port(), expected.port());
        QCOMPARE(applied.user(), expected.user());
        QCOMPARE(applied.password(), expected.password());
        QVERIFY(!QNetworkProxyFactory::usesSystemConfiguration());
        QCOMPARE(capturedLines, QStringList{logLine});
        // The log never shows credentials.
        QVERIFY(!capturedLines.first().contains(QLatin1String(":p")));
    }

    void testNoConfigFileMeansSystemProxy()
    {
        ClientProxy().setupQtProxyFromConfig();
        QCOMPARE(QNetworkProxy::applicationProxy().type(), systemAnswerForHttpTcp().type());
        QCOMPARE(capturedLines.size(), 1);
        QVERIFY(capturedLines.first().contains(QLatin1String("preferred system proxy")));
        QVERIFY(!QNetworkProxyFactory::usesSystemConfiguration());
    }

    // Going back to the system's proxy after a proxy of one's own must not keep the old one.
    void testSwitchBackToSystemProxy()
    {
        ClientProxy proxy;
        writeSettings(3, QStringLiteral("proxyhost"), 3128, false, QString(), QString());
        proxy.setupQtProxyFromConfig();
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);

        writeSettings(0, QStringLiteral("proxyhost"), 3128, false, QString(), QString());
        proxy.setupQtProxyFromConfig();
        const QNetworkProxy applied = QNetworkProxy::applicationProxy();
        QCOMPARE(applied.type(), systemAnswerForHttpTcp().type());
        QCOMPARE(applied.hostName(), systemAnswerForHttpTcp().hostName());
    }

    void testUnhandledTypesChangeNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("HttpCachingProxy") << 4;
        QTest::newRow("FtpCachingProxy") << 5;
        QTest::newRow("unknown") << 9;
    }

    void testUnhandledTypesChangeNothing()
    {
        QFETCH(int, type);
        const QNetworkProxy before(QNetworkProxy::HttpProxy, QStringLiteral("before"), 1);
        QNetworkProxy::setApplicationProxy(before);
        writeSettings(type, QStringLiteral("proxyhost"), 3128, false, QString(), QString());

        ClientProxy().setupQtProxyFromConfig();
        QCOMPARE(QNetworkProxy::applicationProxy(), before);
        QVERIFY(capturedLines.isEmpty());
    }

    void testIsUsingSystemDefault_data()
    {
        QTest::addColumn<int>("type"); // -1: no configuration file
        QTest::addColumn<bool>("expected");
        QTest::newRow("no file") << -1 << true;
        QTest::newRow("system") << 0 << true;
        QTest::newRow("SOCKS5") << 1 << false;
        QTest::newRow("none") << 2 << false;
        QTest::newRow("HTTP") << 3 << false;
    }

    void testIsUsingSystemDefault()
    {
        QFETCH(int, type);
        QFETCH(bool, expected);
        if (type >= 0)
            writeSettings(type, QStringLiteral("proxyhost"), 3128, false, QString(), QString());
        QCOMPARE(ClientProxy::isUsingSystemDefault(), expected);
    }

    void testPrinting_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << QStringLiteral("DefaultProxy");
        QTest::newRow("1") << 1 << QStringLiteral("Socks5Proxy");
        QTest::newRow("2") << 2 << QStringLiteral("NoProxy");
        QTest::newRow("3") << 3 << QStringLiteral("HttpProxy");
        QTest::newRow("4") << 4 << QStringLiteral("HttpCachingProxy");
        QTest::newRow("5") << 5 << QStringLiteral("FtpCachingProxy");
        QTest::newRow("7") << 7 << QStringLiteral("NoProxy");
    }

    void testPrinting()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        const auto proxyType = static_cast<QNetworkProxy::ProxyType>(type);
        QCOMPARE(QString::fromLatin1(ClientProxy::proxyTypeToCStr(proxyType)), name);

        if (type <= 5) {
            const QNetworkProxy proxy(proxyType, QStringLiteral("host"), 8080,
                                      QStringLiteral("user"), QStringLiteral("secret"));
            QCOMPARE(ClientProxy::printQNetworkProxy(proxy), name + QStringLiteral("://host:8080"));
        }
    }

    // The system proxy (here: the proxy environment Qt reads) for a URL, delivered once and in
    // the receiver's thread.
    void testSystemLookup_data()
    {
        QTest::addColumn<QByteArrayList>("environment"); // name=value
        QTest::addColumn<QString>("url");
        QTest::addColumn<QNetworkProxy::ProxyType>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");

        QTest::newRow("nothing configured")
            << QByteArrayList() << QStringLiteral("https://cloud.example.org/")
            << QNetworkProxy::NoProxy << QString() << 0;
        QTest::newRow("http_proxy")
            << QByteArrayList{"http_proxy=http://proxy.example:3128"}
            << QStringLiteral("http://cloud.example.org/") << QNetworkProxy::HttpProxy
            << QStringLiteral("proxy.example") << 3128;
        QTest::newRow("https_proxy for https")
            << QByteArrayList{"http_proxy=http://plain.example:3128",
                              "https_proxy=http://secure.example:8443"}
            << QStringLiteral("https://cloud.example.org/") << QNetworkProxy::HttpProxy
            << QStringLiteral("secure.example") << 8443;
        QTest::newRow("no_proxy names the host")
            << QByteArrayList{"http_proxy=http://proxy.example:3128", "no_proxy=cloud.example.org"}
            << QStringLiteral("http://cloud.example.org/") << QNetworkProxy::NoProxy << QString()
            << 0;
    }

    void testSystemLookup()
    {
        QFETCH(QByteArrayList, environment);
        QFETCH(QString, url);
        QFETCH(QNetworkProxy::ProxyType, type);
        QFETCH(QString, host);
        QFETCH(int, port);

        for (const QByteArray &entry : environment) {
            const qsizetype eq = entry.indexOf('=');
            qputenv(entry.left(eq).constData(), entry.mid(eq + 1));
        }

        ProxyReceiver receiver;
        ClientProxy::lookupSystemProxyAsync(QUrl(url), &receiver,
                                            SLOT(slotSystemProxyLookedUp(QNetworkProxy)));
        QTRY_COMPARE(receiver.proxies.size(), 1);
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QCOMPARE(receiver.proxies.size(), 1);
        QCOMPARE(receiver.threads.first(), QThread::currentThread());

        const QNetworkProxy proxy = receiver.proxies.first();
        QCOMPARE(proxy.type(), type);
        QCOMPARE(proxy.hostName(), host);
        QCOMPARE(int(proxy.port()), port);
    }

    // The look-up runs off the main thread; an answer with nothing in it means no proxy.
    void testRunnable()
    {
        auto *runnable = new SystemProxyRunnable(QUrl(QStringLiteral("http://cloud.example.org")));
        QVERIFY(runnable->autoDelete());
        QThread *lookupThread = nullptr;
        connect(
            runnable, &SystemProxyRunnable::systemProxyLookedUp, runnable,
            [&](const QNetworkProxy &proxy) {
                lookupThread = QThread::currentThread();
                QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
            },
            Qt::DirectConnection);
        QThreadPool::globalInstance()->start(runnable);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY(lookupThread);
        QVERIFY(lookupThread != QThread::currentThread());
    }

    // A receiver gone before the answer: the connection goes with it.
    void testReceiverGoneFirst()
    {
        qputenv("http_proxy", "http://proxy.example:3128");
        auto *receiver = new ProxyReceiver;
        ClientProxy::lookupSystemProxyAsync(QUrl(QStringLiteral("http://cloud.example.org")),
                                            receiver, SLOT(slotSystemProxyLookedUp(QNetworkProxy)));
        delete receiver;
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QTest::qWait(20);
    }
};

QTEST_GUILESS_MAIN(TestClientProxy)
#include "testclientproxy.moc"
