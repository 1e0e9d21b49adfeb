#include "passwords.h"

#include <core/exceptions.h>

#include <sodium.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace pla::db {

void requireSodium() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready)
        throw pla::Exception(u"Não foi possível iniciar a biblioteca libsodium."_s);
}

namespace passwords {

QString problem(const QByteArray &password) {
    if (password.size() < kMinLength)
        return u"A senha deve ter ao menos %1 caracteres."_s.arg(kMinLength);
    if (password.size() > kMaxLength)
        return u"A senha deve ter no máximo %1 bytes."_s.arg(kMaxLength);
    if (password.contains('\0') || password.contains('\n') || password.contains('\r'))
        return u"A senha não pode conter quebras de linha nem o caractere nulo."_s;
    return {};
}

QString hash(const QByteArray &password) {
    requireSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(),
                          static_cast<unsigned long long>(password.size()), kOpsLimit,
                          kMemLimit) != 0)
        throw pla::Exception(u"Memória insuficiente para calcular o hash da senha."_s);
    return QString::fromLatin1(out);
}

bool verify(const QString &stored, const QByteArray &password) {
    requireSodium();
    const QByteArray text = stored.toLatin1();
    if (text.isEmpty() || text.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(text.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

HashSlots::Slot HashSlots::acquire(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait_for(lock, wait, [this] { return m_free > 0; }))
        return {};
    --m_free;
    return Slot(this);
}

void HashSlots::release() {
    {
        std::lock_guard lock(m_mutex);
        ++m_free;
    }
    m_freed.notify_one();
}

} // namespace passwords

} // namespace pla::db
