// The toy key exchange over TCP: the sink sends "DTCPAKE1" and its nonce, the
// peer answers "OKAY" and its nonce, or "NOPE". Every step within 5 s.
#pragma once

#include "toy_cipher.h"

enum class AkeResult { Ok, Refused, TimedOut, Failed };

AkeResult RunToyAke(const char* host, unsigned short port, ToyKey* key);
