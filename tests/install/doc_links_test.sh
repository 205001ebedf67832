#!/bin/sh
# Installs the build into a scratch prefix and follows every relative link
# of the installed documentation: each must lead to an installed file or
# folder. The commands' manual pages are checked to be there too, when the
# build made them.
#
#   doc_links_test.sh BUILD_DIR SCRATCH [MAN_PAGES]
set -u
build=$1
scratch=$2
man_pages=${3:-}
rm -rf "$scratch" && mkdir -p "$scratch" || exit 2
cmake --install "$build" --prefix "$scratch" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
docs=$scratch/share/doc/bv
[ -f "$docs/README.md" ] || { echo "FAIL: no README.md under $docs"; exit 1; }

# Every [text](target) of every page; web links and anchors of the page
# itself are left alone, an anchor after a file name is dropped. Each broken
# link is a line of $scratch/broken.
: >"$scratch/broken"
find "$docs" -name '*.md' | while IFS= read -r page; do
  folder=$(dirname "$page")
  links=$(grep -o '\]([^) ]*)' "$page" | sed -e 's/^](//' -e 's/)$//' -e 's/#.*//')
  printf '%s\n' "$links" | while IFS= read -r target; do
    case $target in
      '' | http://* | https://* | mailto:*) continue ;;
    esac
    [ -e "$folder/$target" ] ||
      echo "FAIL: ${page#"$docs"/} links to $target, which is not installed" >>"$scratch/broken"
  done
done
cat "$scratch/broken"
failures=$(wc -l <"$scratch/broken")

if [ -n "$man_pages" ]; then
  for program in bv-run bv-evaluate bv-migrate; do
    [ -s "$scratch/share/man/man1/$program.1" ] && continue
    echo "FAIL: no manual page of $program"
    failures=$((failures + 1))
  done
fi
[ "$failures" -eq 0 ] || exit 1
echo "every link of the installed documentation leads to an installed file"
