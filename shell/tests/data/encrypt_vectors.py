#!/usr/bin/env python3
# Computes the encrypted texts of encrypt_test.cpp with another implementation: MD5 from
# hashlib, RC4 in a few lines, Base64 from the standard library. The key is the first 5 bytes
# of the pass phrase's digest followed by 11 zero bytes; lines of 76 characters end in CR LF.
import base64
import hashlib


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def encrypt(text, phrase):
    key = hashlib.md5(phrase).digest()[:5] + bytes(11)
    encoded = base64.b64encode(rc4(key, text)).decode()
    lines = [encoded[i:i + 76] for i in range(0, len(encoded), 76)]
    return "".join(line + ("\r\n" if len(line) == 76 else "") for line in lines)


for text, phrase in [(b"hello", b"secret"), (b"Knowledge base", b"clave-2006"), (b"A" * 57, b"k"),
                     (b"B" * 60, b"k"), (b"hola", b"U2FsdGVkX1+AAAAAAAAAAAAAAAAAAAAAAAAAAAA=")]:
    print(repr(text), repr(phrase), repr(encrypt(text, phrase)))
