#!/usr/bin/env bash
# Signs Windows programs with Authenticode (SHA-256) through osslsigncode, in place.
#
#   scripts/sign.sh --cert CERT.pem --key KEY.pem [--pass-file FILE] [--timestamp URL] PROGRAM...
#
# CERT.pem holds the signing certificate (and any intermediate certificates after it), KEY.pem
# its private key, encrypted or not (--pass-file names a file whose first line is the key's
# pass phrase). With --timestamp the signature gets a time stamp from that server, so that it
# stays valid after the certificate expires. The release programs are in build/windows/release.
set -euo pipefail
usage() { sed -n '4,4p' "$0" | sed 's/^#   //' >&2; exit 2; }

cert= key= pass_file= timestamp=
while [ $# -gt 0 ]; do
    case $1 in
        --cert) cert=${2:-}; shift 2 ;;
        --key) key=${2:-}; shift 2 ;;
        --pass-file) pass_file=${2:-}; shift 2 ;;
        --timestamp) timestamp=${2:-}; shift 2 ;;
        --) shift; break ;;
        -*) usage ;;
        *) break ;;
    esac
done
[ -n "$cert" ] && [ -n "$key" ] && [ $# -gt 0 ] || usage
command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode is missing (scripts/install-deps.sh)" >&2; exit 1; }

options=(-certs "$cert" -key "$key" -h sha256 -n "SolvaMirent (P)")
[ -z "$pass_file" ] || options+=(-readpass "$pass_file")
[ -z "$timestamp" ] || options+=(-ts "$timestamp")

for program in "$@"; do
    signed=$program.signing.$$
    rm -f "$signed"
    if ! osslsigncode sign "${options[@]}" -in "$program" -out "$signed" >/dev/null; then
        rm -f "$signed"
        echo "sign.sh: signing $program failed" >&2
        exit 1
    fi
    chmod --reference="$program" "$signed"
    mv -f "$signed" "$program"
    echo "signed: $program"
done
