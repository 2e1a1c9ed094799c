// The command line of the desktop program, and what the running instance does with the
// command line or request that a second start forwards to it.
#include "accounts/accountsetupcommandlinemanager.h"
#include "app/application.h"

#include "accounts/accountmanager.h"
#include "app/forwardedcommandline.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "editlocally/editlocallymanager.h"
#include "folders/folderman.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>
#include <QtMath>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV {

namespace {

// parse hands an argument with this ending to openVirtualFile, which cuts the ending off again to
// get the name of the real file.
const char virtualFileSuffixC[] = ".brennicdrive";
// Only the start of the argument is compared, with case; the rest of the address is checked by
// QUrl in parse.
const char editLocallySchemeC[] = "hx://open";
const char appPasswordOptionC[] = "--apppassword";

// Flushes at once, so that the text is out before the caller goes on or exitWithHint ends the
// process.
void writeTo(FILE *stream, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

// A terminal, a pipe or a file: somebody reads what the program writes there. A program
// started from the desktop has none of them (or the session's log), and shows a box instead.
bool hasReadableStandardOutput()
{
    struct stat st
    { };
    // fstat fails when the program was started with its standard output closed; nobody can read it
    // then, so the box is used.
    if (::fstat(STDOUT_FILENO, &st) != 0)
        return false;
    // A character device that is no terminal, such as /dev/null, matches none of the three and
    // counts as unread.
    return ::isatty(STDOUT_FILENO) || S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode);
}

// The text as rich text that keeps its lines and spaces. The lines of an option list
// ("  --name <value>   : what it does", and the lines that carry a description on under it)
// become rows of a table, so that a description that wraps goes on under its own column rather
// than at the left edge.
QString textDialogHtml(const QString &message)
{
    // The option part is matched as short as possible, so it ends at the first blanks followed by
    // a colon and a space. "  --help, -h                 : show this help screen." gives "
    // --help, -h" with its indent and "show this help screen.". The rule needs leading white
    // space, which is why "Options:" stays plain text.
    static const QRegularExpression optionLine(QStringLiteral("^(\\s+\\S.*?)\\s+: (.*)$"));
    // Takes any indented line and drops the indent. It only counts as a continuation while an
    // option is open, and it is tried after optionLine, which would otherwise lose its matches to
    // it.
    static const QRegularExpression continuationLine(QStringLiteral("^\\s+(\\S.*)$"));
    const auto escaped = [](QString text) {
        // The ampersand has to go first: replaced last, it would turn the "&lt;" made for a "<"
        // into "&amp;lt;", and the reader would see the entity instead of the sign.
        text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
        text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
        text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
        return text;
    };
    QString html = QStringLiteral("<html>");
    QStringList plain;
    QStringList rows;
    QString option;
    QString description;
    // Closes the open option, if there is one, into a table row. A null option means that none is
    // open; a captured option is never null, since the pattern needs at least one character there.
    const auto endOption = [&] {
        if (option.isNull())
            return;
        // The option is escaped here, but the description was escaped piece by piece as it was
        // read, because it may already hold "<br>" tags that must stay markup. Both go into one
        // arg call, which fills the places in one pass, so a "%2" inside the option text is not
        // taken for a place.
        rows.append(QStringLiteral("<tr><td style=\"white-space: pre\">%1</td>"
                                   "<td style=\"white-space: pre\"> : </td>"
                                   "<td style=\"white-space: pre-wrap\">%2</td></tr>")
                        .arg(escaped(option), description));
        option = QString();
    };
    // Writes out what was gathered since the last group. Plain lines and table rows are never both
    // waiting: the loop ends the group whenever the kind of line changes. That keeps the output in
    // the order of the message, although plain text is written first here.
    const auto endGroup = [&] {
        endOption();
        if (!plain.isEmpty()) {
            html += QStringLiteral("<p style=\"white-space: pre-wrap; margin-top: 0; "
                                   "margin-bottom: 0; font-family: monospace\">")
                + escaped(plain.join(QLatin1Char('\n'))) + QStringLiteral("</p>");
            plain.clear();
        }
        if (!rows.isEmpty()) {
            html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" "
                                   "style=\"font-family: monospace\">")
                + rows.join(QString()) + QStringLiteral("</table>");
            rows.clear();
        }
    };
    QStringList lines = message.split(QLatin1Char('\n'));
    // A message that ends with a newline splits into one empty element too many, which would show
    // as a blank line at the bottom. An empty message keeps its single element.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &line : std::as_const(lines)) {
        if (const auto match = optionLine.match(line); match.hasMatch()) {
            // Plain lines before the first option of a list are written out first, so that they
            // stand above the table.
            if (!plain.isEmpty())
                endGroup();
            // A new option line also ends the one before it; its row is complete only now, because
            // continuation lines could still have followed.
            endOption();
            option = match.captured(1);
            description = escaped(match.captured(2));
        } else if (const auto more = continuationLine.match(line);
                   more.hasMatch() && !option.isNull()) {
            // The line break of the message is kept inside the cell. For "--logdir" the cell
            // becomes "write each sync log output in a new file", a break, then "in folder
            // &lt;name&gt;.".
            description += QStringLiteral("<br>") + escaped(more.captured(1));
        } else {
            // A line that is neither an option nor its continuation, such as an empty one, ends
            // the table, and a later option line starts a new table.
            if (!rows.isEmpty() || !option.isNull())
                endGroup();
            plain.append(line);
        }
    }
    // The loop writes a group only when the next kind of line arrives, so the last one is still
    // waiting here.
    endGroup();
    return html + QStringLiteral("</html>");
}

} // namespace

void showTextDialog(const QString &message)
{
    if (hasReadableStandardOutput()) {
        // Nothing is shown on the screen in this case, and the call returns without waiting for
        // the user.
        writeTo(stdout, message.toLocal8Bit());
        return;
    }
    // The box is only so wide: long lines wrap rather than run out of sight. It takes the width
    // that a message box may have on the screen, rather than the narrow one it starts from, so
    // that a long text is not taller than the screen.
    const QString html = textDialogHtml(message);
    QMessageBox box(QMessageBox::Information, Theme::instance()->appNameGUI(), html,
                    QMessageBox::Ok);
    // This is the object name Qt gives the text label inside a message box. Should it not be
    // found, the box is still shown, at the width Qt chooses.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // Without the margin the ideal width is that of the text alone, measured in the label's
        // own font.
        document.setDocumentMargin(0);
        document.setHtml(html);
        // Worked through: a screen 1920 wide gives min(1440, 1000) = 1000 and a label of at most
        // 880; 1280 wide gives 800 and 680; 1024 wide takes the whole 1024 and 904. A text
        // narrower than that gets just its ideal width, rounded up so that a lost fraction does
        // not wrap its longest line.
        const int screenWidth = box.screen()->availableGeometry().width();
        // The widest a message box grows, less its icon and margins.
        const int boxLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
        label->setMinimumWidth(qMin(qCeil(document.idealWidth()), boxLimit - 120));
    }
    box.exec();
}

QString Application::helpText()
{
    const Theme *theme = Theme::instance();
    // The layout matters to textDialogHtml: an option line needs its indent and a blank, a colon
    // and a space before the description, and a line that goes on below it needs an indent and no
    // such colon. A line written otherwise falls out of the table when the text is shown in a box.
    static const char *const lines[] = {
        "Options:",
        "  --help, -h                 : show this help screen.",
        "  --version, -v              : show version information.",
        "  -q --quit                  : quit the running instance",
        "  --logwindow, -l            : open a window to show log output.",
        "  --logfile <filename>       : write log output to file <filename>.",
        "  --logdir <name>            : write each sync log output in a new file",
        "                               in folder <name>.",
        "  --logexpire <hours>        : removes logs older than <hours> hours.",
        "                               (to be used with --logdir)",
        "  --logflush                 : flush the log file after every write.",
        "  --logdebug                 : also output debug-level messages in the log.",
        "  --confdir <dirname>        : Use the given configuration folder.",
        "  --background               : launch the application in the background.",
        "  --overrideserverurl        : specify a server URL to use for the force override to "
        "be used in the account setup wizard.",
        "  --overridelocaldir         : specify a local dir to be used in the account setup "
        "wizard.",
        "  --userid                   : userId (username as on the server) to pass when "
        "creating an account via command-line.",
        "  --apppassword              : appPassword to pass when creating an account via "
        "command-line.",
        "  --localdirpath             : (optional) path where to create a local sync folder "
        "when creating an account via command-line.",
        "  --isvfsenabled             : whether to set a VFS or non-VFS folder (1 for 'yes' or "
        "0 for 'no'; 2 for virtual files as .brennicdrive placeholder files) when creating an "
        "account via command-line.",
        "  --remotedirpath            : (optional) path to a remote subfolder when creating an "
        "account via command-line.",
        "  --serverurl                : a server URL to use when creating an account via "
        "command-line.",
        "  --forcelegacyconfigimport  : forcefully import account configurations from legacy "
        "clients (if available).",
        "  --reverse            : use a reverse layout direction.",
    };
    QString text = theme->appName() + QStringLiteral(" version ") + theme->version()
        + QLatin1Char('\n') + QStringLiteral("File synchronisation desktop utility.\n\n");
    for (const char *line : lines)
        text += QLatin1String(line) + QLatin1Char('\n');
    return text;
}

void Application::showHelpScreen()
{
    // Sets the flag itself, so that helpRequested() is also true when the screen was asked for by
    // a call rather than by --help.
    _helpRequested = true;
    showTextDialog(helpText());
}

void Application::showVersionScreen()
{
    showTextDialog(_theme->versionSwitchOutput());
}

void Application::writeHint(const QByteArray &errorHint)
{
    // Worked out once, at the first hint, and kept for later ones. Only the file name is shown,
    // not the folder.
    static const QString programName
        = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    writeTo(stderr,
            errorHint + '\n' + "Try '" + programName.toLocal8Bit()
                + " --help' for more information\n");
}

void Application::exitWithHint(const QByteArray &errorHint)
{
    // std::exit does not unwind the stack, so the destructors of the callers' local objects do not
    // run. parseOptions reports its errors without this for that reason.
    writeHint(errorHint);
    std::exit(1);
}

bool Application::parseOptions(const QStringList &options)
{
    // Options ahead of the faulty one have already been applied to the members when the error
    // comes back.
    const std::optional<QByteArray> error = parse(options);
    if (!error)
        return true;
    // The program ends through main, so that it leaves the instance table and removes its
    // socket as at any other end.
    writeHint(*error);
    // Set only after the hint is written; from here on exitCodeAtStart() has a value, which tells
    // the caller that the process is to end instead of running.
    _exitCodeAtStart = 1;
    return false;
}

std::optional<int> Application::exitCodeAtStart() const
{
    return _exitCodeAtStart;
}

// Long as a table is: one branch per option, so that the options read as a list.
std::optional<QByteArray> Application::parse(const QStringList &options)
{
    // One iterator is shared by the loop and takeValue, so a value that was taken is not read
    // again as an option. An empty list is accepted and changes nothing.
    QStringListIterator it(options);
    if (it.hasNext())
        it.next(); // the program path

    // A value is the next argument, unless that is an option itself.
    const auto takeValue = [&it]() -> std::optional<QString> {
        // The next argument is only looked at here, so a refused one is still there. The test is
        // for two dashes: "--logdir --logflush" has no value and is an error, while "--logdir -l"
        // takes "-l" as the folder.
        if (!it.hasNext() || it.peekNext().startsWith(QLatin1String("--")))
            return std::nullopt;
        return it.next();
    };

    // Tested in this order: the first that matches applies.
    while (it.hasNext()) {
        const QString option = it.next();
        if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            // Nothing after --help is looked at. "--help --logfile" therefore succeeds, while
            // "--logfile --help" fails, since --logfile finds no value.
            _helpRequested = true;
            break;
        } else if (option == QLatin1String("--quit") || option == QLatin1String("-q")) {
            _quitInstance = true;
        } else if (option == QLatin1String("--logwindow") || option == QLatin1String("-l")) {
            _showLogWindow = true;
        } else if (option == QLatin1String("--logfile")) {
            const auto value = takeValue();
            if (!value)
                return QByteArray("Log file not specified");
            _logFile = *value;
        } else if (option == QLatin1String("--logdir")) {
            const auto value = takeValue();
            if (!value)
                return QByteArray("Log dir not specified");
            _logDir = *value;
        } else if (option == QLatin1String("--logexpire")) {
            const auto value = takeValue();
            if (!value)
                return QByteArray("Log expiration not specified");
            // Text that is no number becomes 0. setupLogging takes 0 or less as not given and uses
            // the configured value instead.
            _logExpire = value->toInt();
        } else if (option == QLatin1String("--logflush")) {
            _logFlush = true;
        } else if (option == QLatin1String("--logdebug") || option == QLatin1String("--debug")) {
            _logDebug = true;
        } else if (option == QLatin1String("--confdir")) {
            const auto value = takeValue();
            if (!value)
                return QByteArray("Path for confdir not specified");
            // Takes effect at once, during parsing, and not when the whole command line has been
            // accepted.
            if (!ConfigFile::setConfDir(*value))
                return QByteArray("Invalid path passed to --confdir");
        } else if (option == QLatin1String("--background")) {
            _backgroundMode = true;
        } else if (option == QLatin1String("--version") || option == QLatin1String("-v")) {
            _versionRequested = true;
        } else if (option == QLatin1String("--reverse")) {
            // Flips the current direction rather than setting one, so giving the option twice, or
            // forwarding it to a program that already runs reversed, leads back to where it was.
            setLayoutDirection(layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft
                                                                    : Qt::LeftToRight);
        } else if (option.endsWith(QLatin1String(virtualFileSuffixC))) {
            // Opening waits for the event loop, because it looks the folder up through FolderMan,
            // which may not exist yet while start-up is parsing. The name is captured by value,
            // since the argument list is gone by then.
            QTimer::singleShot(0, this, [this, option] { openVirtualFile(option); });
        } else if (option.startsWith(QLatin1String(editLocallySchemeC))) {
            _editFileLocallyUrl = QUrl::fromUserInput(option);
            if (!_editFileLocallyUrl.isValid()) {
                // The callers decide by isValid() whether a request is pending; an empty address
                // leaves none behind after the error.
                _editFileLocallyUrl.clear();
                const QString message
                    = QStringLiteral("The supplied url for local file editing '%1' is invalid!")
                          .arg(option);
                qCInfo(lcApplication).noquote() << message;
                return message.toUtf8();
            }
        } else if (option == QLatin1String("--overrideserverurl")) {
            const auto value = takeValue();
            if (!value
                || !(value->startsWith(QLatin1String("http://"))
                     || value->startsWith(QLatin1String("https://")))
                || !QUrl::fromUserInput(*value).isValid())
                return QByteArray("Invalid URL passed to --overrideserverurl");
            _overrideServerUrl = *value;
        } else if (option == QLatin1String("--overridelocaldir")) {
            const auto value = takeValue();
            if (!value)
                return QByteArray("Invalid URL passed to --overridelocaldir");
            _overrideLocalDir = *value;
        } else if (option == QLatin1String("--forcelegacyconfigimport")) {
            AccountManager::instance()->setForceLegacyImport(true);
        } else {
            QString errorMessage;
            // The account options are known only to this manager. When it refuses one without a
            // text of its own, the option is unknown to both sides; otherwise its text names what
            // was wrong.
            if (!AccountSetupCommandLineManager::instance()->parseOption(option, it,
                                                                         errorMessage)) {
                if (errorMessage.isEmpty())
                    return (QStringLiteral("Unrecognized option '") + option + QLatin1Char('\''))
                        .toUtf8();
                return errorMessage.toUtf8();
            }
        }
    }
    return std::nullopt;
}

QStringList Application::loggableArguments(const QStringList &arguments)
{
    QStringList shown = arguments;
    // Starts after the program path and stops before the last argument, since an option in last
    // place has no value to mask. {"prog", "--userid", "ann", "--apppassword", "abc"} is logged
    // with "***" in place of "abc"; the value is stepped over, so it is not read as an option.
    for (qsizetype i = 1; i + 1 < shown.size(); ++i) {
        if (shown.at(i) == QLatin1String(appPasswordOptionC)) {
            shown[++i] = QStringLiteral("***");
        } else if (shown.at(i) == QLatin1String("--serverurl")) {
            // A password written into the address is as secret as the app password.
            QUrl address(shown.at(++i));
            if (!address.password().isEmpty()) {
                address.setPassword(QStringLiteral("***"));
                // Written back only when a password was replaced, so other addresses are logged
                // exactly as they were typed.
                shown[i] = address.toString();
            }
        }
    }
    return shown;
}

bool Application::acceptsShowMainDialog(qint64 runningMs)
{
    // The bound itself is accepted: 9999 ms is refused, 10000 ms is taken.
    return runningMs >= ShowMainDialogGraceMs;
}

// Receives what a second start sends over the single-instance channel. A message of neither kind
// is dropped without a log line.
void Application::slotParseMessage(const QString &message, QObject *socket)
{
    Q_UNUSED(socket)
    if (ForwardedCommandLine::isParseOptionsMessage(message))
        handleParseOptionsMessage(ForwardedCommandLine::fromMessage(message));
    else if (message.startsWith(QLatin1String(ForwardedCommandLine::showMainDialogMessage)))
        handleShowMainDialogMessage();
}

void Application::handleParseOptionsMessage(const QStringList &arguments)
{
    // parse only ever sets this flag. Left over from the program's own start with --logwindow, it
    // would toggle the log window at every forwarded command line.
    _showLogWindow = false;
    // The sender has parsed the same arguments, but what they name may look different from
    // here (a folder given to --confdir). A command line that does not parse here is
    // refused; it never ends the running program.
    if (const std::optional<QByteArray> error = parse(arguments)) {
        qCWarning(lcApplication).noquote()
            << "Ignoring the rest of a forwarded command line:" << QString::fromUtf8(*error);
        // Account options in front of the faulty one may have left values in the manager; they
        // must not mix with a later command line.
        AccountSetupCommandLineManager::release();
        return;
    }
    // Has to follow parse, whose log members it reads. Members that this command line did not name
    // keep their earlier values, so the log file of the first start stays in use.
    setupLogging();
    if (_showLogWindow && _gui)
        _gui->slotToggleLogBrowser();
    // Checked ahead of the edit and account requests, so that neither is begun in a program that
    // is about to end.
    if (_quitInstance) {
        quit();
        return;
    }
    if (_editFileLocallyUrl.isValid()) {
        EditLocallyManager::instance()->handleRequest(_editFileLocallyUrl);
        // The member outlives this call; kept, it would have the same file opened again by the
        // next forwarded command line.
        _editFileLocallyUrl.clear();
    }
    if (AccountSetupCommandLineManager::instance()->hasAccountSetupData())
        AccountSetupCommandLineManager::instance()->setupAccountFromCommandLine();
    AccountSetupCommandLineManager::release();
}

void Application::handleShowMainDialogMessage()
{
    const qint64 runningMs = _startedAt.elapsed();
    qCInfo(lcApplication) << "Running for" << double(runningMs) / 1000.0 << "sec";
    if (!acceptsShowMainDialog(runningMs)) {
        qCWarning(lcApplication) << "Ignoring MSG_SHOWMAINDIALOG, possibly double-invocation of "
                                    "client via session restore and auto start";
        return;
    }
    // Without an account there is nothing for the main window to show, so the account wizard opens
    // instead. While the GUI object does not exist, that request is dropped.
    if (hasAccounts())
        openMainWindow();
    else if (_gui)
        _gui->slotNewAccountWizard();
}

// Has the content of a placeholder file fetched and opens the real file once its folder has
// finished a sync. It returns before any of that is done; the opening happens in the slot
// connected at the end.
void Application::openVirtualFile(const QString &filename)
{
    if (!filename.endsWith(QLatin1String(virtualFileSuffixC))) {
        const QByteArray text = QByteArrayLiteral("Can only handle file ending in ")
            + virtualFileSuffixC + QByteArrayLiteral(". Unable to open");
        qCWarning(lcApplication) << text.constData() << filename;
        return;
    }
    // The folder manager is missing before start-up has made it; that is treated like a file
    // outside all sync folders, with a warning and no further action.
    Folder *folder
        = FolderMan::instance() ? FolderMan::instance()->folderForPath(filename) : nullptr;
    if (!folder) {
        qCWarning(lcApplication) << "Can't find sync folder for" << filename;
        return;
    }
    // The one more character is the slash after the folder. With the folder "/home/u/Sync" (12
    // characters), "/home/u/Sync/a/b.txt.brennicdrive" is cut at 13 and leaves
    // "a/b.txt.brennicdrive", still with its suffix.
    const QString relativePath = QDir::cleanPath(filename).mid(folder->cleanPath().size() + 1);
    folder->implicitlyHydrateFile(relativePath);
    // The suffix has 13 characters, so the same example gives "/home/u/Sync/a/b.txt", the name
    // under which the fetched file is expected.
    const QString plainName = filename.left(filename.size() - int(qstrlen(virtualFileSuffixC)));
    // The connection ends itself after one signal; otherwise every later sync of the folder would
    // open the file again. The name is captured by value because the slot runs long after this
    // method has returned.
    connect(
        folder, &Folder::syncFinished, this,
        [plainName] {
            // If the sync ended without the real file being there, the request ends quietly
            // instead of sending the desktop to a missing file.
            if (QFileInfo::exists(plainName))
                QDesktopServices::openUrl(QUrl::fromLocalFile(plainName));
        },
        Qt::SingleShotConnection);
}

} // namespace ZAV
