#pragma once

#include <QString>
#include <QStringList>

// Private-profile (INI) files with the platform's semantics. `file` is a drive path.
namespace platform {

// GetPrivateProfileString with a key: the trimmed value cut to bufferSize - 1 characters, or
// `defaultValue` when the section or key is missing.
QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue,
                         int bufferSize, const QString& file);

// GetPrivateProfileString without a key: the section's key names in file order, as many as fit
// a buffer of bufferSize characters with a NUL after each.
QStringList GetProfileKeys(const QString& section, int bufferSize, const QString& file);

// GetPrivateProfileSection: the section's lines "key=value" in file order, as many as fit.
QStringList GetProfileSection(const QString& section, int bufferSize, const QString& file);

// WritePrivateProfileString: writes key = value in place or appends it at the end of its
// section (creating section and file). The file is replaced atomically. False on failure.
bool WriteProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& file);
// WritePrivateProfileString with no value: deletes the key.
bool DeleteProfileKey(const QString& section, const QString& key, const QString& file);
// WritePrivateProfileString with no key: deletes the whole section.
bool DeleteProfileSection(const QString& section, const QString& file);

// The same on host paths (the drive map itself lives in such a file).
namespace host {
QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue,
                         int bufferSize, const QString& hostFile);
QStringList GetProfileSection(const QString& section, int bufferSize, const QString& hostFile);
QStringList GetProfileKeys(const QString& section, int bufferSize, const QString& hostFile);
bool WriteProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& hostFile);
bool DeleteProfileKey(const QString& section, const QString& key, const QString& hostFile);
bool DeleteProfileSection(const QString& section, const QString& hostFile);
}  // namespace host

}  // namespace platform
