/*
 * Derives the digest of a typed code with the salt and iteration count found in the settings and
 * compares it with the stored one. Storing a code goes through the same derive(), so a change to
 * its hash, text encoding or digest length invalidates strings already stored. Nothing is cached,
 * so a new or removed setting applies to the next check.
 */
#include "accesscode/AccessCode.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

Q_LOGGING_CATEGORY(lcAccess, "manova.config.access", QtInfoMsg)

namespace {

constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
const char kScheme[] = "pbkdf2-sha256";

// The built-in default code, stored in the same form as a changed one.
const char kDefault[] = "pbkdf2-sha256$20000$CyMIRUXPgdUba9FUnUu7cw==$"
                        "pPNqDi2QYWMshgaUi7i+iSywWueDO5iZyqXje27Rpag=";

QByteArray derive(const QString& code, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, code.toUtf8(), salt, iterations, kDigestBytes);
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are collected over the whole length, without an early exit that would show how
    // many bytes agree.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

AccessCode::AccessCode(QSettings* settings)
    : m_settings(settings)
{
}

bool AccessCode::matches(const QString& typed) const
{
    const QString stored
        = m_settings->value(QLatin1String(kKey), QLatin1String(kDefault)).toString();
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    // Base64 has no $ sign, so a well-formed value splits into exactly four parts.
    const int iterations = parts.size() == 4 ? parts[1].toInt(&ok) : 0;
    const QByteArray salt
        = parts.size() == 4 ? QByteArray::fromBase64(parts[2].toLatin1()) : QByteArray();
    const QByteArray digest
        = parts.size() == 4 ? QByteArray::fromBase64(parts[3].toLatin1()) : QByteArray();
    // A malformed value matches no code, not even the default, which applies only when the key is
    // absent.
    if (parts.size() != 4 || parts[0] != QLatin1String(kScheme) || !ok || iterations < 1
        || salt.isEmpty() || digest.size() != kDigestBytes) {
        qCWarning(lcAccess) << "the setting" << kKey
                            << "is not a stored access code; remove it to return to the default";
        return false;
    }
    return sameBytes(derive(typed, salt, iterations), digest);
}

void AccessCode::set(const QString& code)
{
    QByteArray salt(kSaltBytes, '\0');
    // Fills the 16 bytes as 16 / 4 = 4 words, so kSaltBytes must stay a multiple of 4 or trailing
    // bytes remain zero.
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32*>(salt.data()), kSaltBytes / int(sizeof(quint32)));
    m_settings->setValue(QLatin1String(kKey), encode(code, salt, kIterations));
    m_settings->sync();
}

void AccessCode::reset()
{
    m_settings->remove(QLatin1String(kKey));
    m_settings->sync();
}

QString AccessCode::encode(const QString& code, const QByteArray& salt, int iterations)
{
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(kScheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()),
            QString::fromLatin1(derive(code, salt, iterations).toBase64()));
}
