#!/usr/bin/env python3
"""Prints the cashier password hashes of the demo shop (backoffice/demo.sql) in the form the station
verifies: pbkdf2-sha256$<iterations>$<salt b64>$<hash b64> (PBKDF2-HMAC-SHA256, 16-byte salt,
32-byte hash, standard base64). Usage: demo-passwords.py ID=PASSWORD ..."""
import base64
import hashlib
import os
import sys

ITERATIONS = 600000


def pbkdf2(password: str, iterations: int = ITERATIONS) -> str:
    salt = os.urandom(16)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations, 32)
    return "pbkdf2-sha256${}${}${}".format(
        iterations, base64.b64encode(salt).decode(), base64.b64encode(digest).decode())


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        cashier, _, password = arg.partition("=")
        print("{}\t{}".format(cashier, pbkdf2(password)))
