#pragma once

#include "tarvolib.h"

#include "result.h"
#include "syncenums.h"
#include "syncfilestatus.h"
#include "synclibfwd.h"

#include <QFlags>
#include <QObject>
#include <QString>

#include <memory>

struct tarvo_file_stat_s;
struct tarvo_vio_find_data_s;

namespace ZAV {

class SyncJournalDb;

// What a folder hands its virtual-files backend when it starts it.
class TARVO_EXPORT VfsSetupParams
{
public:
    VfsSetupParams();
    ~VfsSetupParams();
    VfsSetupParams(const VfsSetupParams &other);
    VfsSetupParams(VfsSetupParams &&other) noexcept;
    VfsSetupParams &operator=(const VfsSetupParams &other);
    VfsSetupParams &operator=(VfsSetupParams &&other) noexcept;

    QString folderLocalPath;
    // The last part of the remote path, or the application's name for the remote root.
    QString shellDisplayName;
    QString folderAlias;
    // A GUID with braces.
    QString navigationPaneClassId;
    // Always ends in '/'.
    QString folderRemotePath;
    AccountPtr account;
    // Not owned: the folder outlives its backend.
    SyncJournalDb *journal = nullptr;
    QString providerDisplayName;
    QString providerVersionText;
    bool hasSeveralAccounts = false;
};

// The virtual-files backend of one folder: how placeholders are made, hydrated and marked.
// Each mode but "off" lives in a plug-in that is loaded at run time; the folder owns its
// backend and destroys it through the virtual destructor.
class TARVO_EXPORT Vfs : public QObject
{
    Q_OBJECT

public:
    // Numbers are configuration values; never change them. The fixed type lets any number
    // read from outside pass through (and be answered as "off").
    enum Mode : int {
        Off = 0,
        WithSuffix = 1,
        WindowsCfApi = 2,
        XAttr = 3,
    };
    Q_ENUM(Mode)

    enum class ConvertToPlaceholderResult {
        Error = 0,
        Ok = 1,
        Locked = 2,
    };
    Q_ENUM(ConvertToPlaceholderResult)

    enum UpdateMetadataType {
        DatabaseMetadata = 1,
        FileMetadata = 2,
        AllMetadata = DatabaseMetadata | FileMetadata,
    };
    Q_DECLARE_FLAGS(UpdateMetadataTypes, UpdateMetadataType)
    Q_FLAG(UpdateMetadataTypes)

    enum class AvailabilityError {
        DbError = 0,
        NoSuchItem = 1,
    };
    Q_ENUM(AvailabilityError)

    enum class AvailabilityRecursivity {
        RecursiveAvailability = 0,
        NotRecursiveAvailability = 1,
    };
    Q_ENUM(AvailabilityRecursivity)

    using AvailabilityResult = Result<VfsItemAvailability, AvailabilityError>;

    explicit Vfs(QObject *parent = nullptr);
    ~Vfs() override;

    // The configuration text of a mode; a value outside the enumeration gives "off".
    static QString modeToString(Mode mode);
    // Exact and case-sensitive; only "off", "suffix" and "wincfapi" name a mode.
    static Optional<Mode> modeFromString(const QString &str);

    // Whether the best available mode can serve a folder at the path; the error is a
    // translated text for the user.
    static Result<bool, QString> checkAvailability(const QString &path);

    // Keeps a copy of the parameters, then starts the mode's own work.
    void start(const VfsSetupParams &params);
    const VfsSetupParams &params() const { return _setupParams; }

    virtual Mode mode() = 0;
    // The suffix that marks placeholders; empty when placeholders carry none.
    virtual QString fileSuffix() = 0;

    // Stop serving the folder (shutdown or a switch of mode).
    virtual void stop() = 0;
    // Remove the folder's registration with the operating system.
    virtual void unregisterFolder() = 0;

    virtual bool socketApiPinStateActionsShown() const = 0;
    virtual bool isHydrating() const = 0;

    virtual Result<void, QString> updateMetadata(const QString &filePath, qint64 modtime,
                                                 qint64 size, const QByteArray &fileId)
        = 0;
    virtual Result<ConvertToPlaceholderResult, QString>
    updatePlaceholderMarkInSync(const QString &filePath, const QByteArray &fileId) = 0;
    virtual bool isPlaceHolderInSync(const QString &filePath) const = 0;

    virtual Result<void, QString> createPlaceholder(const SyncFileItem &item) = 0;
    virtual Result<void, QString> dehydratePlaceholder(const SyncFileItem &item) = 0;
    virtual bool needsMetadataUpdate(const SyncFileItem &item) = 0;
    // Turns a file just written into a placeholder of the item, or updates the one there.
    // replacesFile is the path of the file being replaced, or empty.
    virtual Result<ConvertToPlaceholderResult, QString>
    convertToPlaceholder(const QString &filename, const SyncFileItem &item,
                         const QString &replacesFile, UpdateMetadataTypes updateType)
        = 0;
    virtual bool isDehydratedPlaceholder(const QString &filePath) = 0;
    // Whether the file holds nothing but what this backend puts into a dehydrated placeholder,
    // so nothing of the user's, whatever its name and time are now: a placeholder renamed or
    // touched is still one, a file the user wrote is not. Only such a file may be deleted as a
    // placeholder of ours, and its content never goes to the server.
    virtual bool holdsPlaceholderContent(const QString &filePath);
    // Whether the file, about to go up as the user's, holds what a copy of one of this
    // backend's placeholders holds: a program copied a placeholder instead of its file, and
    // nothing of it may reach the server. By default: it holds a placeholder's content.
    virtual bool holdsCopiedPlaceholderContent(const QString &filePath);
    // The file at the path is the user's own from now on (a placeholder a program changed,
    // kept aside under a conflict name): whatever made it a placeholder goes, its content
    // stays. Backends whose placeholders are plain files have nothing to do.
    virtual Result<void, QString> revertPlaceholder(const QString &filePath);

    // Called by the directory reader for every entry before it classifies the entry itself.
    // Sets a virtual-file type and returns true when the entry is a placeholder; may adjust
    // the find data (its mode or hidden mark) that the reader then goes on with.
    // Runs on the reader's worker threads: it must be cheap and touch no shared state.
    virtual bool statTypeVirtualFile(tarvo_file_stat_s *stat, tarvo_vio_find_data_s *findData) = 0;

    // Paths are relative to the folder.
    virtual bool setPinState(const QString &folderPath, PinState state) = 0;
    virtual Optional<PinState> pinState(const QString &folderPath) = 0;
    virtual AvailabilityResult availability(const QString &folderPath,
                                            AvailabilityRecursivity recursiveCheck)
        = 0;

public slots:
    // Every status change of a file, for backends that show states in the shell.
    virtual void fileStatusChanged(const QString &systemFileName, ZAV::SyncFileStatus fileStatus)
        = 0;

signals:
    void beginHydrating();
    void doneHydrating();
    void failureHydrating(int errorCode, int statusCode, const QString &errorString,
                          const QString &fileName);

protected:
    virtual void startImpl(const VfsSetupParams &params) = 0;

    // The journal services of the backends. They may run on any thread: every journal
    // call takes the journal's lock for itself.
    AvailabilityResult availabilityInDb(const QString &folderPath);
    Optional<PinState> pinStateInDb(const QString &folderPath);
    // Replaces the stored states of the path and below by the state (none for Inherited).
    // False when the journal did not take it.
    bool setPinStateInDb(const QString &folderPath, PinState state);

private:
    VfsSetupParams _setupParams;
};

// The first of WindowsCfApi, WithSuffix and XAttr whose plug-in is available, else Off.
TARVO_EXPORT Vfs::Mode bestAvailableVfsMode();

// Whether the plug-in of the mode is there, carries the right metadata and loads, and the mode
// may serve folders in this process (see vfsModeWithheldReason). Off is always available.
// Nothing is cached.
TARVO_EXPORT bool isVfsPluginAvailable(Vfs::Mode mode);

// Placeholders of the Cloud Files mode keep programs from their missing content by their
// permission bits alone. A process that may ignore permissions (root, or a capability to
// override access checks), and every program it starts, reads zeros from them, and a copy
// uploads those zeros: such a process neither offers nor starts that mode. The translated
// reason for the user when the mode's plug-in is there but withheld for this; empty otherwise.
TARVO_EXPORT QString vfsModeWithheldReason(Vfs::Mode mode);

// Answers whether this process may ignore file permissions; tests put their own answer in
// place of the real one (Platform::mayIgnoreFilePermissions), nullptr gives the real one back.
using FilePermissionsOverrideProbe = bool (*)();
TARVO_EXPORT void setFilePermissionsOverrideProbe(FilePermissionsOverrideProbe probe);

// A new backend of the mode, owned by the caller; null (with a log line) when the mode's
// plug-in cannot deliver one.
TARVO_EXPORT std::unique_ptr<Vfs> createVfsFromPlugin(Vfs::Mode mode);

// The backend a folder of the mode runs with: the plug-in's, or the built-in "off" when the
// plug-in cannot deliver one (missing, damaged, of another version), so that the folder goes
// on without virtual files instead of failing. *errorText (when given) then holds a translated
// reason for the user (for a withheld mode, why it is withheld), and stays empty when the
// mode's own backend was made.
TARVO_EXPORT std::unique_ptr<Vfs> createVfsOrFallBackToOff(Vfs::Mode mode,
                                                           QString *errorText = nullptr);

} // namespace ZAV

Q_DECLARE_OPERATORS_FOR_FLAGS(ZAV::Vfs::UpdateMetadataTypes)
