#!/usr/bin/env python3
"""Prints cashier password hashes in the form the back office stores (backoffice/functions.sql):
pbkdf2-sha256-verifier$<iterations>$<salt b64>$<SHA-256 of the PBKDF2-HMAC-SHA256 key, b64> (16-byte
salt, 32-byte key, standard base64). Made for the demo shop (backoffice/demo.sql); a shop sets a
cashier's password with one too. Usage: demo-passwords.py ID=PASSWORD ..."""
import base64
import hashlib
import os
import sys

ITERATIONS = 600000


def verifier(password: str, iterations: int = ITERATIONS) -> str:
    salt = os.urandom(16)
    key = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations, 32)
    return "pbkdf2-sha256-verifier${}${}${}".format(
        iterations, base64.b64encode(salt).decode(), base64.b64encode(hashlib.sha256(key).digest()).decode())


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        cashier, _, password = arg.partition("=")
        print("{}\t{}".format(cashier, verifier(password)))
