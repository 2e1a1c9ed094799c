#pragma once

#include "vfs.h"

#include <QObject>
#include <QString>

namespace ZAV {

// Virtual files that need nothing of the operating system: a server file that is not
// downloaded is a one-byte placeholder named after it with the suffix ".brennicdrive",
// carrying the server's modification time. Pin states and availability come from the
// folder's journal.
class VfsSuffix : public Vfs
{
    Q_OBJECT

public:
    explicit VfsSuffix(QObject *parent = nullptr);
    ~VfsSuffix() override;

    Mode mode() override { return WithSuffix; }
    QString fileSuffix() override;

    void stop() override { }
    void unregisterFolder() override { }

    bool socketApiPinStateActionsShown() const override { return true; }
    bool isHydrating() const override { return false; }

    Result<void, QString> updateMetadata(const QString &filePath, qint64 modtime, qint64 size,
                                         const QByteArray &fileId) override;
    // Placeholders here have no in-sync mark: callers see an error without a message.
    Result<ConvertToPlaceholderResult, QString>
    updatePlaceholderMarkInSync(const QString &, const QByteArray &) override
    {
        return QString();
    }
    bool isPlaceHolderInSync(const QString &) const override { return true; }

    Result<void, QString> createPlaceholder(const SyncFileItem &item) override;
    Result<void, QString> dehydratePlaceholder(const SyncFileItem &item) override;
    bool needsMetadataUpdate(const SyncFileItem &) override { return false; }
    Result<ConvertToPlaceholderResult, QString> convertToPlaceholder(const QString &,
                                                                     const SyncFileItem &,
                                                                     const QString &,
                                                                     UpdateMetadataTypes) override
    {
        return ConvertToPlaceholderResult::Ok;
    }
    bool isDehydratedPlaceholder(const QString &filePath) override;
    // The one placeholder byte, under any name and with any time.
    bool holdsPlaceholderContent(const QString &filePath) override;
    bool statTypeVirtualFile(tarvo_file_stat_s *stat, tarvo_vio_find_data_s *findData) override;

    bool setPinState(const QString &folderPath, PinState state) override;
    Optional<PinState> pinState(const QString &folderPath) override;
    AvailabilityResult availability(const QString &folderPath,
                                    AvailabilityRecursivity recursiveCheck) override;

public slots:
    void fileStatusChanged(const QString &, ZAV::SyncFileStatus) override { }

protected:
    void startImpl(const VfsSetupParams &params) override;
};

} // namespace ZAV
