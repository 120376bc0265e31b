#!/bin/sh
# The installed program finds its module and libraries after the whole tree is
# moved: install into a temporary prefix, move it, list the module's classes and
# render a small scene with the moved program.
# Usage: install_test.sh BUILD_DIR CMAKE
set -eu
build=$1
cmake=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/first" >/dev/null
mv "$tmp/first" "$tmp/moved"
[ ! -e "$tmp/first" ]
# Its libraries are the moved tree's own, not the build tree's.
for lib in platform_win platform_host platform_renderer; do
  ldd "$tmp/moved/bin/pelagon" | grep "lib$lib" | grep -q "$tmp/moved/"
done
ldd "$tmp/moved/lib/pelagon/plugins/pelagon2009.dlo" | grep libplatform_host | grep -q "$tmp/moved/"
plugins=$("$tmp/moved/bin/pelagon" plugins)
echo "$plugins" | grep -q "module: $tmp/moved/lib/pelagon/plugins/pelagon2009.dlo"
echo "$plugins" | grep -q 'class: Pelagon '
cat > "$tmp/scene.json" <<'SCENE'
{"nodes": [{"name": "ground", "object": {"type": "plane"}}], "render": {"width": 8, "height": 6, "spp": 1}}
SCENE
"$tmp/moved/bin/pelagon" render "$tmp/scene.json" -o "$tmp/out.png" >/dev/null
[ -s "$tmp/out.png" ]
echo "installed and moved: pelagon found its module and rendered"
