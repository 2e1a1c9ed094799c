/*
 * Turns numbers from a seeded generator into faults and hands them to the test server as
 * injections. draw() picks a target for each fault, then an action that suits the target, then the
 * numbers; install() translates each stored fault into a FaultInjection, with match() choosing the
 * requests it meets, and describe() words the same faults as lines of text. The generator belongs
 * to the caller, so the number and order of the draws decide both this plan and whatever is drawn
 * after it.
 */
#include "faultplan.h"

#include "fakeserverhandler.h"
#include "uploadservice.h"

using namespace FakeServer;

namespace {

// draw() picks from this list by index, so adding, removing or reordering entries changes the plan
// that a known seed gives.
constexpr int statuses[] = {403, 404, 409, 412, 423, 500, 503, 507};

// The exception name that goes into the error body beside the status. 500 has no case of its own
// and becomes ServerError, as would a status added to the list above without a name here.
QString exceptionFor(int status)
{
    switch (status) {
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("NotFound");
    case 409:
        return QStringLiteral("Conflict");
    case 412:
        return QStringLiteral("PreconditionFailed");
    case 423:
        return QStringLiteral("Locked");
    case 507:
        return QStringLiteral("InsufficientStorage");
    case 503:
        return QStringLiteral("ServiceUnavailable");
    default:
        return QStringLiteral("ServerError");
    }
}

// Decides whether draw() may offer ErrorAfterWork. Any counts as changing the server because it
// also matches the writing verbs.
bool changesTheServer(FaultPlan::Target target)
{
    switch (target) {
    case FaultPlan::Target::Listing:
    case FaultPlan::Target::Download:
        return false;
    default:
        return true;
    }
}

// Decides whether draw() may offer TruncatedBody. Any is included since it can meet a listing or a
// download.
bool hasAnswerBody(FaultPlan::Target target)
{
    return target == FaultPlan::Target::Listing || target == FaultPlan::Target::Download
        || target == FaultPlan::Target::Bulk || target == FaultPlan::Target::Any;
}

// Sets the verb and path that a request must have. The roots are escaped because they are meant
// literally, and the patterns are tied to the start of the path only, so everything below a root
// matches.
void match(FaultInjection &injection, FaultPlan::Target target)
{
    const QString files = QRegularExpression::escape(QLatin1String(FakeServerHandler::davFilesRoot));
    const QString uploads = QRegularExpression::escape(QLatin1String(UploadService::uploadsRoot));
    auto set = [&injection](const QByteArray &verb, const QString &pattern) {
        injection.verb = verb;
        injection.path = QRegularExpression(pattern);
    };
    switch (target) {
    case FaultPlan::Target::Listing:
        set("PROPFIND", QLatin1Char('^') + files);
        break;
    case FaultPlan::Target::Download:
        set("GET", QLatin1Char('^') + files);
        break;
    case FaultPlan::Target::Upload:
        set("PUT", QLatin1Char('^') + files);
        break;
    case FaultPlan::Target::ChunkUpload:
        set("PUT", QLatin1Char('^') + uploads);
        break;
    // Narrower than the other patterns: the path must also end in "/.file". The escaped dot keeps
    // a name such as "/xfile" from matching.
    case FaultPlan::Target::ChunkAssembly:
        set("MOVE", QLatin1Char('^') + uploads + QStringLiteral(".*/\\.file$"));
        break;
    case FaultPlan::Target::UploadFolder:
        set("MKCOL", QLatin1Char('^') + uploads);
        break;
    case FaultPlan::Target::Mkdir:
        set("MKCOL", QLatin1Char('^') + files);
        break;
    case FaultPlan::Target::Move:
        set("MOVE", QLatin1Char('^') + files);
        break;
    case FaultPlan::Target::Delete:
        set("DELETE", QLatin1Char('^') + files);
        break;
    case FaultPlan::Target::Bulk:
        set("POST", QLatin1Char('^')
                + QRegularExpression::escape(QLatin1String(UploadService::bulkPath)));
        break;
    // Verb and path keep the defaults of FaultInjection.
    case FaultPlan::Target::Any:
        break;
    }
}

} // namespace

FaultPlan FaultPlan::draw(std::mt19937_64 &random, int maxFaults, const Limits &limits)
{
    // A plain remainder, since std::uniform_int_distribution may give other numbers with another
    // standard library and a seed would no longer name one plan. For n of 1 or less it returns 0
    // and takes nothing from the generator, so a maxFaults of 1 or less still gives one fault.
    auto below = [&random](int n) { return n <= 1 ? 0 : int(random() % quint64(n)); };
    FaultPlan plan;
    const int count = 1 + below(maxFaults);
    for (int i = 0; i < count; ++i) {
        Fault fault;
        // Relies on Any being the last enumerator: it is 10, so the draw runs from 0 to 10. A
        // target added after it would never be drawn.
        fault.target = Target(below(int(Target::Any) + 1));
        QList<Action> actions{Action::Error, Action::DropBeforeWork, Action::DropAfterWork,
                              Action::Delay};
        if (changesTheServer(fault.target))
            actions.append(Action::ErrorAfterWork);
        if (hasAnswerBody(fault.target))
            actions.append(Action::TruncatedBody);
        fault.action = actions.at(below(int(actions.size())));
        fault.status = statuses[below(int(std::size(statuses)))];
        fault.skip = below(6);
        const int times = below(10);
        // Of the ten values, 0 to 5 give one hit, 6 and 7 give two, and 8 and 9 hit every request
        // after the skipped ones.
        fault.times = times < 6 ? 1 : times < 8 ? 2 : -1;
        fault.delayTurns = fault.action == Action::Delay ? 1 + below(40) : 0;
        // One draw in three cuts the body before its first byte; the others keep 0 to 3999 bytes.
        // It is drawn whatever the action, but only TruncatedBody uses it.
        fault.keepBytes = below(3) == 0 ? 0 : below(4000);
        const bool listed = fault.target == Target::Listing || fault.target == Target::Any;
        // Swapped only after all numbers of the fault are drawn, so the same seed gives the same
        // other faults with and without this limit. Any is covered too, as it matches listings.
        if (!limits.listingErrors && listed
            && (fault.action == Action::Error || fault.action == Action::ErrorAfterWork))
            fault.action = Action::DropBeforeWork;
        plan.add(fault);
    }
    return plan;
}

void FaultPlan::install(FakeServerHandler &handler) const
{
    for (const Fault &fault : _faults) {
        FaultInjection injection;
        match(injection, fault.target);
        injection.skip = fault.skip;
        injection.times = fault.times;
        switch (fault.action) {
        case Action::Error:
        case Action::ErrorAfterWork:
            injection.response = FakeResponse::davError(
                fault.status, exceptionFor(fault.status),
                QStringLiteral("Simulated failure %1").arg(fault.status));
            injection.afterWork = fault.action == Action::ErrorAfterWork;
            break;
        case Action::DropBeforeWork:
            // Never delivered: it only keeps the server from doing the work.
            injection.response = FakeResponse(500);
            injection.drop = FakeResponse::Drop::BeforeHeaders;
            break;
        // No response is set, unlike in the case above, so the server handles the request and only
        // the answer is lost.
        case Action::DropAfterWork:
            injection.drop = FakeResponse::Drop::BeforeHeaders;
            break;
        case Action::TruncatedBody:
            injection.drop = FakeResponse::Drop::InBody;
            injection.dropAfterBytes = fault.keepBytes;
            break;
        case Action::Delay:
            injection.delayTurns = fault.delayTurns;
            break;
        }
        handler.inject(injection);
    }
}

QString FaultPlan::targetName(Target target)
{
    switch (target) {
    case Target::Listing:
        return QStringLiteral("listing (PROPFIND)");
    case Target::Download:
        return QStringLiteral("download (GET)");
    case Target::Upload:
        return QStringLiteral("upload (PUT)");
    case Target::ChunkUpload:
        return QStringLiteral("chunk upload (PUT into an upload folder)");
    case Target::ChunkAssembly:
        return QStringLiteral("chunk assembly (MOVE of .file)");
    case Target::UploadFolder:
        return QStringLiteral("upload folder (MKCOL)");
    case Target::Mkdir:
        return QStringLiteral("folder creation (MKCOL)");
    case Target::Move:
        return QStringLiteral("move (MOVE)");
    case Target::Delete:
        return QStringLiteral("delete (DELETE)");
    case Target::Bulk:
        return QStringLiteral("bulk upload (POST)");
    case Target::Any:
        return QStringLiteral("any request");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new target gets no name.
    return {};
}

QString FaultPlan::actionName(Action action)
{
    switch (action) {
    case Action::Error:
        return QStringLiteral("error");
    case Action::ErrorAfterWork:
        return QStringLiteral("error after the server did the work");
    case Action::DropBeforeWork:
        return QStringLiteral("connection dropped before the server did the work");
    case Action::DropAfterWork:
        return QStringLiteral("connection dropped after the server did the work");
    case Action::TruncatedBody:
        return QStringLiteral("body cut off");
    case Action::Delay:
        return QStringLiteral("answer held back");
    }
    return {};
}

// One line for each fault, in plan order. A listing error with status 503, skip 2 and times 1
// reads "listing (PROPFIND): error 503, after 2 such requests, 1 time(s)".
QStringList FaultPlan::describe() const
{
    QStringList lines;
    for (const Fault &fault : _faults) {
        QString line = targetName(fault.target) + QStringLiteral(": ") + actionName(fault.action);
        if (fault.action == Action::Error || fault.action == Action::ErrorAfterWork)
            line += QStringLiteral(" %1").arg(fault.status);
        if (fault.action == Action::TruncatedBody)
            line += QStringLiteral(" after %1 bytes").arg(fault.keepBytes);
        if (fault.action == Action::Delay)
            line += QStringLiteral(" for %1 turns").arg(fault.delayTurns);
        line += QStringLiteral(", after %1 such requests, %2")
                    .arg(fault.skip)
                    .arg(fault.times < 0 ? QStringLiteral("every time")
                                         : QStringLiteral("%1 time(s)").arg(fault.times));
        lines.append(line);
    }
    return lines;
}
