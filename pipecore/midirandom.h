#pragma once

// Random numbers for the pipes that draw them (Chance, Randomizer, LFO random waveforms).

#include <cstdint>

class IMidiRandomSource
{
public:
    virtual ~IMidiRandomSource() = default;
    virtual uint32_t next() = 0;
};

// xoshiro128**: a zero state gives 0 forever, so the owner seeds it.
class Xoshiro128StarStarRNG : public IMidiRandomSource
{
public:
    Xoshiro128StarStarRNG();
    void setState(const uint8_t state[16]); // four little-endian 32-bit words
    uint32_t next() override;

private:
    uint32_t m_s[4];
};
