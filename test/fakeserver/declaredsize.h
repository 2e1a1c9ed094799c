#pragma once

#include <QString>

namespace FakeServer {

class ServerTree;

// Lets a file report a size it does not hold in memory (files of several GiB): its
// getcontentlength says the declared bytes, and the "size" of every folder above it counts
// them instead of the file's content. Declare again after changing the tree below.
void declareFileSize(ServerTree &tree, const QString &path, qint64 size);

} // namespace FakeServer
