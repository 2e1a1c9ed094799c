"""Encrypted-folder metadata documents written and read with Python's cryptography package,
independently of the client: the tests check the client's reader against documents made here
and the client's writer against the reader here.

One JSON job on standard input (keys and private keys come only this way), one JSON result on
standard output. Byte strings travel as hex, texts as they are.

  {"op": "write2", ...}   a version 2.0 document, signed unless "signer" is null
  {"op": "writeLegacy", ...}  a 1.0/1.1 or 1.2 document
  {"op": "read2", ...}    the inner content of a version 2.0 document
  {"op": "readLegacy", ...}   the key, entries and checksum of a legacy document
  {"op": "readTree", ...} the clear tree of a top-level encrypted folder from what the server
                          holds: its entries, their content and the folders' documents
"""

import base64
import gzip
import hashlib
import json
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.serialization import pkcs7


def b64(data):
    return base64.b64encode(data).decode()


def unb64(text):
    return base64.b64decode(text)


def compact(value):
    # The serialisation the client hashes, encrypts and signs: no blanks, keys sorted.
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode()


OAEP = padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA256()), algorithm=hashes.SHA256(),
                    label=None)


def wrap(public_key_pem, data):
    key = serialization.load_pem_public_key(public_key_pem.encode())
    return key.encrypt(data, OAEP)


def unwrap(private_key_pem, data):
    key = serialization.load_pem_private_key(private_key_pem.encode(), password=None)
    return key.decrypt(data, OAEP)


def seal(key, nonce, clear):
    """AES-128-GCM: ciphertext followed by the 16-byte tag."""
    return AESGCM(key).encrypt(nonce, clear, None)


def file_entry(entry):
    result = {"key": b64(bytes.fromhex(entry["key"])), "filename": entry["filename"],
              "mimetype": entry["mimetype"], "authenticationTag": b64(bytes.fromhex(entry["tag"]))}
    iv = b64(bytes.fromhex(entry["iv"]))
    member = entry.get("ivMember", "nonce")
    if member in ("nonce", "both"):
        result["nonce"] = iv
    if member in ("initializationVector", "both"):
        result["initializationVector"] = iv
    if member == "both":
        # A different value under "nonce": the reader must take "initializationVector".
        result["nonce"] = b64(bytes(16))
    if entry.get("omitFilename"):
        del result["filename"]
    return result


def write2(job):
    key = bytes.fromhex(job["metadataKey"])
    inner = {"files": {e["encryptedName"]: file_entry(e) for e in job.get("files", [])},
             "folders": job.get("folders", {})}
    if "counter" in job:
        inner["counter"] = job["counter"]
    if "keyChecksums" in job:
        inner["keyChecksums"] = job["keyChecksums"]
    nonce = bytes.fromhex(job["nonce"])
    sealed = bytearray(seal(key, nonce, gzip.compress(compact(inner))))
    if job.get("corruptTag"):
        sealed[-1] ^= 0x01
    sealed = bytes(sealed)
    cipher_text = b64(sealed)
    if not job.get("ciphertextWithoutNonce"):
        cipher_text += "|" + b64(nonce)
    document = {"metadata": {"ciphertext": cipher_text, "nonce": b64(nonce),
                             "authenticationTag": b64(sealed[-16:])},
                "version": job.get("version", "2.0")}
    if job.get("omitMetadata"):
        del document["metadata"]
    if "users" in job:
        document["users"] = [
            {"userId": u["userId"], "certificate": u["certificate"],
             "encryptedMetadataKey": b64(wrap(u["publicKey"], key))} for u in job["users"]]
    if job.get("filedrop"):
        drops = {}
        for drop in job["filedrop"]:
            drop_key = bytes.fromhex(drop["key"])
            drop_nonce = bytes.fromhex(drop["nonce"])
            sealed_drop = seal(drop_key, drop_nonce, gzip.compress(compact(file_entry(drop["file"]))))
            drops[drop["encryptedName"]] = {
                "ciphertext": b64(sealed_drop), "nonce": b64(drop_nonce),
                "authenticationTag": b64(sealed_drop[-16:]),
                "users": [{"userId": u["userId"],
                           "encryptedFiledropKey": b64(wrap(u["publicKey"], drop_key))}
                          for u in drop["users"]]}
        document["filedrop"] = drops

    signature = ""
    signer = job.get("signer")
    if signer:
        signed = {k: v for k, v in document.items() if k != "filedrop"}
        if "users" in signed:
            signed["users"] = [{k: v for k, v in u.items() if k != "encryptedFiledropKey"}
                               for u in signed["users"]]
        certificate = x509.load_pem_x509_certificate(signer["certificate"].encode())
        private_key = serialization.load_pem_private_key(signer["privateKey"].encode(),
                                                         password=None)
        der = (pkcs7.PKCS7SignatureBuilder()
               .set_data(base64.b64encode(compact(signed)))
               .add_signer(certificate, private_key, hashes.SHA256())
               .sign(serialization.Encoding.DER,
                     [pkcs7.PKCS7Options.DetachedSignature, pkcs7.PKCS7Options.Binary]))
        signature = b64(der)
    for member, value in job.get("after", {}).items():
        # Changed after signing.
        document[member] = value
    return {"document": json.dumps(document, indent=4), "signature": signature}


def legacy_checksum(mnemonic, names, metadata_key_text):
    data = mnemonic.replace(" ", "").encode()
    for name in sorted(names):
        data += name.encode()
    data += metadata_key_text.encode()
    return hashlib.sha256(data).hexdigest()


def wrap_legacy(public_key_pem, key):
    return b64(wrap(public_key_pem, base64.b64encode(base64.b64encode(key))))


def write_legacy(job):
    key = bytes.fromhex(job["metadataKey"])
    files = {}
    for entry in job.get("files", []):
        clear = compact({"key": b64(bytes.fromhex(entry["key"])), "filename": entry["filename"],
                         "mimetype": entry["mimetype"]})
        iv = bytes.fromhex(entry["entryIv"])
        sealed = seal(key, iv, base64.b64encode(clear))
        files[entry["encryptedName"]] = {
            "encrypted": b64(sealed) + job.get("separator", "|") + b64(iv),
            "initializationVector": b64(bytes.fromhex(entry["iv"])),
            "authenticationTag": b64(bytes.fromhex(entry["tag"]))}
    metadata = {"version": job["version"]}
    if not job.get("omitMetadataKey"):
        metadata["metadataKey"] = wrap_legacy(job["publicKey"], key)
    if job.get("metadataKeys"):
        metadata["metadataKeys"] = {index: wrap_legacy(job["publicKey"], bytes.fromhex(value))
                                    for index, value in job["metadataKeys"].items()}
    checksum = job.get("checksum", "good")
    if checksum == "good":
        metadata["checksum"] = legacy_checksum(job["mnemonic"], files.keys(),
                                               metadata.get("metadataKey", ""))
    elif checksum == "bad":
        metadata["checksum"] = "0" * 64
    document = {"metadata": metadata}
    if files:
        document["files"] = files
    if job.get("filedrop"):
        document["filedrop"] = job["filedrop"]
    return {"document": json.dumps(document, indent=4), "signature": ""}


def read2(job):
    document = json.loads(job["document"])
    if "metadataKey" in job:
        key = bytes.fromhex(job["metadataKey"])
    else:
        own = [u for u in document["users"] if u["userId"] == job["userId"]][0]
        key = unwrap(job["privateKey"], unb64(own["encryptedMetadataKey"]))
    metadata = document["metadata"]
    cipher_part, nonce_part = metadata["ciphertext"].split("|")
    sealed = unb64(cipher_part)
    nonce = unb64(metadata["nonce"])
    assert unb64(nonce_part) == nonce, "the nonce after the separator differs"
    assert unb64(metadata["authenticationTag"]) == sealed[-16:], "the tag differs"
    inner = json.loads(gzip.decompress(AESGCM(key).decrypt(nonce, sealed, None)))
    signed = {k: v for k, v in document.items() if k != "filedrop"}
    return {"inner": inner, "metadataKey": key.hex(),
            "signedContent": base64.b64encode(compact(signed)).decode()}


def read_legacy(job):
    document = json.loads(job["document"])
    metadata = document["metadata"]
    key = base64.b64decode(base64.b64decode(unwrap(job["privateKey"], unb64(metadata["metadataKey"]))))
    files = {}
    for name, entry in document.get("files", {}).items():
        cipher_part, iv_part = entry["encrypted"].split("|")
        clear = AESGCM(key).decrypt(unb64(iv_part), unb64(cipher_part), None)
        files[name] = dict(json.loads(base64.b64decode(clear)),
                           initializationVector=entry["initializationVector"],
                           authenticationTag=entry["authenticationTag"])
    return {"metadataKey": key.hex(), "files": files, "version": metadata["version"],
            "checksumMatches": metadata.get("checksum") == legacy_checksum(
                job["mnemonic"], document.get("files", {}).keys(), metadata["metadataKey"])}


DIRECTORY_TYPES = ("httpd/unix-directory", "inode/directory", "")


def folder_entries(document_text, private_key, user_id, key):
    """The entries of one folder's document: {encrypted name: (clear name, file key or None
    for a folder, iv, tag)}, and the metadata key that nested folders of version 2.0 use."""
    document = json.loads(document_text)
    entries = {}
    if document.get("version") in ("2", "2.0", 2):
        if key is None:
            own = [u for u in document["users"] if u["userId"] == user_id][0]
            key = unwrap(private_key, unb64(own["encryptedMetadataKey"]))
        metadata = document["metadata"]
        sealed = unb64(metadata["ciphertext"].split("|")[0])
        inner = json.loads(gzip.decompress(AESGCM(key).decrypt(unb64(metadata["nonce"]), sealed,
                                                                None)))
        for name, entry in inner.get("files", {}).items():
            iv = entry.get("nonce", entry.get("initializationVector"))
            entries[name] = (entry["filename"], unb64(entry["key"]), unb64(iv),
                             unb64(entry["authenticationTag"]))
        for name, clear in inner.get("folders", {}).items():
            entries[name] = (clear, None, None, None)
        return entries, key
    legacy_key = base64.b64decode(base64.b64decode(
        unwrap(private_key, unb64(document["metadata"]["metadataKey"]))))
    for name, entry in document.get("files", {}).items():
        cipher_part, iv_part = entry["encrypted"].split("|")
        clear = json.loads(base64.b64decode(
            AESGCM(legacy_key).decrypt(unb64(iv_part), unb64(cipher_part), None)))
        if clear["mimetype"] in DIRECTORY_TYPES:
            entries[name] = (clear["filename"], None, None, None)
        else:
            entries[name] = (clear["filename"], unb64(clear["key"]),
                             unb64(entry["initializationVector"]),
                             unb64(entry["authenticationTag"]))
    return entries, None


def read_tree(job):
    """Files must decrypt with their key and IV and carry the listed tag; a folder without a
    document must be empty. Entries that their folder's document does not name are listed
    apart: nobody can read them."""
    items = {item["path"]: item for item in job["items"]}
    children = {}
    for path in items:
        if "/" in path:
            children.setdefault(path.rsplit("/", 1)[0], []).append(path)
    tree = {}
    unnamed = []

    def walk(server_path, clear_path, key):
        kids = sorted(children.get(server_path, []))
        document = items[server_path].get("document") if server_path in items else None
        if not document:
            if kids:
                raise ValueError("entries without metadata in " + server_path)
            return
        entries, nested_key = folder_entries(document, job["privateKey"], job["userId"], key)
        for kid in kids:
            name = kid.rsplit("/", 1)[1]
            if name not in entries:
                unnamed.append(kid)
                continue
            clear, file_key, iv, tag = entries[name]
            if "/" in clear or clear in ("", ".", ".."):
                raise ValueError("bad clear name " + clear)
            item = items[kid]
            target = clear_path + "/" + clear if clear_path else clear
            if item["isDirectory"]:
                tree[target + "/"] = ""
                walk(kid, target, nested_key)
                continue
            sealed = bytes.fromhex(item["content"])
            if sealed[-16:] != tag:
                raise ValueError("the tag of " + kid + " differs from its entry")
            tree[target] = AESGCM(file_key).decrypt(iv, sealed, None).hex()

    walk(job["root"], "", None)
    return {"tree": tree, "unnamed": unnamed}


OPERATIONS = {"write2": write2, "writeLegacy": write_legacy, "read2": read2,
              "readLegacy": read_legacy, "readTree": read_tree}

if __name__ == "__main__":
    request = json.load(sys.stdin)
    json.dump(OPERATIONS[request["op"]](request), sys.stdout)
