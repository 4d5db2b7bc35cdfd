#!/usr/bin/python3
"""Prints a mail file as python3's email package reads it, as JSON:
{"subject", "from", "to", "body", "attachments": [{"name", "b64"}], "raw_subject"}."""
import base64
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    raw = f.read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
out = {"subject": str(msg["subject"] or ""), "from": str(msg["from"] or ""), "to": str(msg["to"] or ""),
       "raw_subject": email.message_from_bytes(raw, policy=email.policy.compat32)["subject"] or "",
       "body": None, "attachments": []}
for part in msg.walk():
    if part.is_multipart():
        continue
    if part.get_filename() is not None:
        out["attachments"].append({"name": part.get_filename(),
                                   "b64": base64.b64encode(part.get_payload(decode=True)).decode()})
    elif out["body"] is None:
        out["body"] = part.get_content()
print(json.dumps(out))
