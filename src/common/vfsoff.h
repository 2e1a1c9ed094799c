/*
 * Serves a folder without virtual files by answering the whole backend interface with constants.
 * It touches no file and no journal and keeps no state of its own, so its answers do not depend on
 * whether start() has run. It needs no plug-in, which is why it can stand in when another backend
 * cannot be made.
 */
#pragma once

#include "tarvolib.h"
#include "vfs.h"

namespace ZAV {

// The built-in mode "off": every file is a normal file and nothing is a placeholder.
class TARVO_EXPORT VfsOff : public Vfs
{
    Q_OBJECT

public:
    explicit VfsOff(QObject *parent = nullptr);
    ~VfsOff() override;

    Mode mode() override { return Off; }
    QString fileSuffix() override { return {}; }

    void stop() override { }
    void unregisterFolder() override { }

    bool socketApiPinStateActionsShown() const override { return false; }
    bool isHydrating() const override { return false; }

    Result<void, QString> updateMetadata(const QString &, qint64, qint64,
                                         const QByteArray &) override
    {
        return {};
    }
    Result<ConvertToPlaceholderResult, QString>
    updatePlaceholderMarkInSync(const QString &, const QByteArray &) override
    {
        return QString();
    }
    bool isPlaceHolderInSync(const QString &) const override { return true; }

    Result<void, QString> createPlaceholder(const SyncFileItem &) override { return {}; }
    Result<void, QString> dehydratePlaceholder(const SyncFileItem &) override { return {}; }
    bool needsMetadataUpdate(const SyncFileItem &) override { return false; }
    Result<ConvertToPlaceholderResult, QString> convertToPlaceholder(const QString &,
                                                                     const SyncFileItem &,
                                                                     const QString &,
                                                                     UpdateMetadataTypes) override
    {
        // Reports success though the file is left as it is: a normal file is already the wanted
        // result.
        return ConvertToPlaceholderResult::Ok;
    }
    // The inherited content tests build on this answer, so they are false too and no file is taken
    // for a placeholder.
    bool isDehydratedPlaceholder(const QString &) override { return false; }
    bool statTypeVirtualFile(tarvo_file_stat_s *, tarvo_vio_find_data_s *) override
    {
        // Leaves both structures untouched, so the directory reader classifies the entry itself.
        return false;
    }

    // Accepts any state without storing it: after setting OnlineOnly, pinState() still answers
    // AlwaysLocal.
    bool setPinState(const QString &, PinState) override { return true; }
    Optional<PinState> pinState(const QString &) override { return PinState::AlwaysLocal; }
    AvailabilityResult availability(const QString &, AvailabilityRecursivity) override
    {
        return VfsItemAvailability::AlwaysLocal;
    }

public slots:
    void fileStatusChanged(const QString &, ZAV::SyncFileStatus) override { }

protected:
    void startImpl(const VfsSetupParams &) override { }
};

} // namespace ZAV
