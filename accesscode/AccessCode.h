#pragma once

// The factory access code that guards the factory system-settings dialog.
// Only a salted PBKDF2-HMAC-SHA256 digest is kept, in the setting
// "factory/accessCode" as "pbkdf2-sha256$<iterations>$<salt>$<digest>" (salt
// and digest in base64). Without that setting the digest of the built-in
// default code applies; removing the setting restores the default.

#include <QByteArray>
#include <QString>

class QSettings;

class AccessCode
{
public:
    static constexpr const char* kKey = "factory/accessCode";
    static constexpr const char* kOrganisation = "Corvane";
    static constexpr const char* kApplication = "Manova";
    static constexpr int kIterations = 20000;

    // `settings` is not owned; it must outlive this object.
    explicit AccessCode(QSettings* settings);

    // Whether `typed` is the code, compared exactly (case-sensitive, untrimmed),
    // the digests in constant time.
    bool matches(const QString& typed) const;
    // Replaces the stored digest by that of `code`, with a fresh salt.
    void set(const QString& code);
    // Back to the built-in default.
    void reset();

    // The stored form of `code` with this salt and iteration count.
    static QString encode(const QString& code, const QByteArray& salt, int iterations);

private:
    QSettings* m_settings;
};
