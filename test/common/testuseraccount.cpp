// The process's user as the platform layer sees it: whether it, and the programs it starts,
// may read files whatever their permissions say. Checked in this process (the tests run as an
// unprivileged user) and in a copy of this program started as the root of a user namespace of
// its own, where it really does read a file without permissions, with and without the
// capabilities that allow it.

#include "platform/useraccount.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <unistd.h>

using namespace ZAV;

namespace {

// Child mode: the answer of the check, and whether the file could be read after all.
int reportPermissionOverride(const char *shutFile)
{
    QFile file(QFile::decodeName(shutFile));
    std::printf("%s %s\n", Platform::mayIgnoreFilePermissions() ? "may-ignore" : "may-not",
                file.open(QIODevice::ReadOnly) ? "read" : "refused");
    return 0;
}

} // namespace

class TestUserAccount : public QObject
{
    Q_OBJECT

private slots:
    void testMayIgnoreFilePermissions_data()
    {
        QTest::addColumn<QStringList>("wrapper");
        QTest::addColumn<QString>("answer");

        QTest::newRow("this process")
            << QStringList()
            << QString::fromLatin1(::geteuid() == 0 ? "may-ignore read" : "may-not refused");
        QTest::newRow("root of a user namespace")
            << QStringList{QStringLiteral("unshare"), QStringLiteral("--user"),
                           QStringLiteral("--map-root-user")}
            << QStringLiteral("may-ignore read");
        // Without the capabilities, neither root nor its programs get past the permissions.
        QTest::newRow("root of a user namespace without the capabilities")
            << QStringList{QStringLiteral("unshare"),         QStringLiteral("--user"),
                           QStringLiteral("--map-root-user"), QStringLiteral("setpriv"),
                           QStringLiteral("--bounding-set"),  QStringLiteral("-all"),
                           QStringLiteral("--inh-caps"),      QStringLiteral("-all")}
            << QStringLiteral("may-not refused");
    }

    void testMayIgnoreFilePermissions()
    {
        QFETCH(QStringList, wrapper);
        QFETCH(QString, answer);
        if (!wrapper.isEmpty() && ::geteuid() == 0)
            QSKIP("Started as root, the namespace's root is this process's user");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString shut = dir.filePath(QStringLiteral("shut.txt"));
        {
            QFile file(shut);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("content"), qint64(7));
        }
        QVERIFY(QFile::setPermissions(shut, QFile::Permissions()));

        QStringList command = wrapper;
        command << QCoreApplication::applicationFilePath()
                << QStringLiteral("--report-permission-override") << shut;
        const QString program = QStandardPaths::findExecutable(command.takeFirst());
        QVERIFY2(!program.isEmpty(), qPrintable(wrapper.value(0)));
        QProcess child;
        child.start(program, command);
        QVERIFY(child.waitForFinished(20000));
        if (!wrapper.isEmpty() && child.exitCode() != 0) {
            QSKIP(qPrintable(QStringLiteral("No user namespace here: %1")
                                 .arg(QString::fromLocal8Bit(child.readAllStandardError()))));
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), answer);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--report-permission-override") == 0)
        return reportPermissionOverride(argv[2]);
    QCoreApplication app(argc, argv);
    TestUserAccount test;
    return QTest::qExec(&test, argc, argv);
}

#include "testuseraccount.moc"
