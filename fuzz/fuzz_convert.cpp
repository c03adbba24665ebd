// Numbers and dates: what reads as a number or a date writes a text that reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Convert.h"
#include "platform/RuntimeError.h"

// Runs once before any input, so every date parse below sees UTC.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "UTC", 1);  // no daylight-saving gaps: every local time exists
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    double value = 0;
    // The parse and the IsNumeric check must agree, and a parsed number must be finite.
    const bool number = tb::ParseNumber(text, &value);
    if (number != tb::IsNumeric(text)) {
        std::abort();
    }
    if (number) {
        if (!std::isfinite(value)) {
            std::abort();
        }
        double back = 0;
        if (!tb::ParseNumber(tb::NumberText(value), &back) ||
            std::fabs(back - value) > std::fabs(value) * 1e-14) {
            std::abort();
        }
        const double rounded = tb::RoundHalfEven(value);
        if (std::fabs(rounded - value) > 0.5 || rounded != std::floor(rounded)) {
            std::abort();
        }
        try {
            const qint16 i = tb::ToInteger(text);
            if (std::fabs(i - value) > 0.5) {
                std::abort();
            }
        } catch (const platform::RuntimeError& e) {
            // Only overflow may be thrown, and only when the rounded value lies beyond 32767
            // either way: "40000" must throw, "12" must not.
            if (e.number() != tb::errOverflow || std::fabs(rounded) <= 32767) {
                std::abort();
            }
        }
        try {
            const qint32 l = tb::ToLong(text);
            if (std::fabs(double(l) - value) > 0.5) {
                std::abort();
            }
        } catch (const platform::RuntimeError& e) {
            if (e.number() != tb::errOverflow) {
                std::abort();
            }
        }
    }
    QDateTime moment;
    const bool date = tb::ParseDateTime(text, &moment);
    if (date != tb::IsDate(text)) {
        std::abort();
    }
    if (date) {
        QDateTime again;
        const QString written = tb::DateTimeText(moment);
        // The written date text must be a fixed point: reparsing it gives the same text and the
        // same second.
        if (!tb::ParseDateTime(written, &again) || tb::DateTimeText(again) != written) {
            std::abort();
        }
        if (again.toSecsSinceEpoch() != moment.toSecsSinceEpoch()) {
            std::abort();
        }
    }
    return 0;
}
