// Byte-level state machines, one per candidate charset.
#pragma once

#include <cstdint>

// Checks whether a byte stream is well formed in a charset by running it through a table-driven
// state machine. Init expands a compact description into two packed tables; each byte is then
// turned into a class, and state and class together select the next state. The caller keeps the
// state, starting from VERIFY_START, so one verifier can serve several streams. Init must succeed
// before any stepping.
enum VerifierState : uint8_t { VERIFY_START = 0, VERIFY_ERROR = 1, VERIFY_ITS_ME = 2 };

struct VerifierSpec;

class ICharsetVerifier {
public:
    virtual ~ICharsetVerifier() = default;
    virtual int Init() = 0;
    virtual int Release() = 0;
    virtual int GetCode() const = 0;
    virtual uint32_t GetClassCount() const = 0;
    virtual const uint32_t* GetClassTable() const = 0;
    virtual uint32_t GetClassWords() const = 0;
    virtual const uint32_t* GetStateTable() const = 0;
    virtual uint32_t GetStateWords() const = 0;
    virtual int IsUCS2() const = 0;
};

// One verifier from its table description; tables packed eight 4-bit entries a
// word. Final, so that the detector's per-byte steps call it directly.
class CCharsetVerifier final : public ICharsetVerifier {
public:
    explicit CCharsetVerifier(const VerifierSpec& spec) : spec_(spec) {}
    ~CCharsetVerifier() override { Release(); }
    CCharsetVerifier(const CCharsetVerifier&) = delete;
    CCharsetVerifier& operator=(const CCharsetVerifier&) = delete;
    int Init() override;
    int Release() override;
    int GetCode() const override;
    uint32_t GetClassCount() const override { return classCount_; }
    const uint32_t* GetClassTable() const override { return classTable_; }
    // 256 byte values at eight entries a word.
    uint32_t GetClassWords() const override { return 32; }
    const uint32_t* GetStateTable() const override { return stateTable_; }
    uint32_t GetStateWords() const override { return stateWords_; }
    int IsUCS2() const override;

private:
    // Held by reference, so the description must outlive the verifier.
    const VerifierSpec& spec_;
    uint32_t* classTable_ = nullptr;
    uint32_t* stateTable_ = nullptr;
    uint32_t stateWords_ = 0;
    uint32_t classCount_ = 0;
};

// The lowest four bits hold the first entry: entry 10 is in word 1, shifted by 8.
inline uint32_t PackedEntry(const uint32_t* table, uint32_t i) {
    return (table[i >> 3] >> ((i & 7) * 4)) & 0xF;
}

// For UTF-8, C3 is class 6 and leads from state 0 to 12; A9 is class 5, and entry 12 * 16 + 5 =
// 197 leads back to 0.
template <class Verifier>
inline uint8_t VerifierNextState(const Verifier& v, uint8_t byte, uint8_t state) {
    const uint32_t cls = PackedEntry(v.GetClassTable(), byte);
    return uint8_t(PackedEntry(v.GetStateTable(), state * v.GetClassCount() + cls));
}

constexpr int kVerifierCount = 15;
// The fifteen verifiers in detector order (index 0 UTF-8 ... 14 UTF-16LE).
const VerifierSpec& VerifierSpecAt(int index);
