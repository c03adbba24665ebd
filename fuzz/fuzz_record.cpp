// Backup-list records: parsing, splitting and building agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/PublicUse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString record = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString name, source, dir, finalDir, path, date;
    tb::ParseListRecord(record, name, source, dir, finalDir, path, date);
    QString key, rest;
    tb::SplitListRecord(record, key, rest);
    const bool valid = !(source.isEmpty() && dir.isEmpty() && finalDir.isEmpty() &&
                         path.isEmpty() && date.isEmpty() && name.isEmpty());
    if (!key.isEmpty() || !rest.isEmpty()) {
        // A valid record: the name is the key, the rest starts at "<", and the fields put
        // together give the record back.
        if (key != name || key + rest != record || !rest.startsWith(u'<')) {
            std::abort();
        }
        if (tb::BuildListRecord(name, source, dir, finalDir, path, date) != record) {
            std::abort();
        }
        if (tb::HasScheduleMark(record) != date.endsWith(tb::ScheduleMark)) {
            std::abort();
        }
    } else if (valid) {
        std::abort();  // parsed as a record but not split as one
    }
    return 0;
}
