#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace pla::db {

// Operators' passwords, stored only as libsodium's Argon2id strings
// (crypto_pwhash_str): salt and parameters travel inside the string, so a
// hash made with other parameters still verifies.
namespace passwords {

// What a password must be: bytes of its UTF-8.
inline constexpr int kMinLength = 8;
inline constexpr int kMaxLength = 128;

// The cost of one hash: two passes over 19 MiB (the memory is held while
// the hash runs; a server bounds how many run at once).
inline constexpr unsigned long long kOpsLimit = 2;
inline constexpr std::size_t kMemLimit = std::size_t(19) * 1024 * 1024;

// Empty when the password may be used; else why not, in Portuguese.
QString problem(const QByteArray &password);

// A new Argon2id string for the password (random salt). Raises
// pla::Exception when libsodium cannot start or runs out of memory.
QString hash(const QByteArray &password);

// Whether the password is the one of the stored string; false for a
// string that is no Argon2id string of libsodium's.
bool verify(const QString &stored, const QByteArray &password);

// Bounds how many hashes run at once in a process: each holds kMemLimit
// while it runs, so the slots bound the memory sign-ins can take.
class HashSlots {
public:
    explicit HashSlots(int slots)
        : m_free(slots) {}
    HashSlots(const HashSlots &) = delete;
    HashSlots &operator=(const HashSlots &) = delete;

    // A slot held until it goes out of scope; empty when none came free
    // within `wait`.
    class Slot {
    public:
        Slot() = default;
        explicit Slot(HashSlots *owner)
            : m_owner(owner) {}
        Slot(Slot &&other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)) {}
        Slot &operator=(Slot &&other) noexcept {
            std::swap(m_owner, other.m_owner);
            return *this;
        }
        ~Slot() {
            if (m_owner)
                m_owner->release();
        }
        explicit operator bool() const { return m_owner != nullptr; }

    private:
        HashSlots *m_owner = nullptr;
    };

    Slot acquire(std::chrono::milliseconds wait);

private:
    void release();

    std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_free;
};

} // namespace passwords

// libsodium is ready (sodium_init, once per process); raises
// pla::Exception when it cannot be.
void requireSodium();

} // namespace pla::db
