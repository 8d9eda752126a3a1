#!/usr/bin/env bash
# Signs a built package and writes the release manifest the terminals read.
#
#   scripts/release.sh PACKAGE.deb SECRET_KEY_FILE DOWNLOAD_URL [NOTES]
#
# Writes PACKAGE.deb.minisig and latest.json beside the package. Publish both files under the
# release tag desktop-latest; DOWNLOAD_URL is where the package itself will be served (https).
# The secret key file comes from `varnell-release-sign keygen` and never enters a checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 3 ] || { echo "usage: $0 PACKAGE.deb SECRET_KEY_FILE DOWNLOAD_URL [NOTES]" >&2; exit 2; }
package=$1; secret=$2; url=$3; notes=${4:-}
case "$url" in https://*) ;; *) echo "the download address must be https://" >&2; exit 2 ;; esac
signer=build/tools/varnell-release-sign
[ -x "$signer" ] || ninja -C build varnell-release-sign >/dev/null
version=$(dpkg-deb --field "$package" Version)
"$signer" sign "$secret" "$package"
python3 - "$package" "$version" "$url" "$notes" <<'PY'
import base64, datetime, json, os, sys
package, version, url, notes = sys.argv[1:5]
signature = base64.b64encode(open(package + ".minisig", "rb").read()).decode()
manifest = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": url, "signature": signature}},
}
out = os.path.join(os.path.dirname(os.path.abspath(package)), "latest.json")
with open(out, "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
print(out)
PY
