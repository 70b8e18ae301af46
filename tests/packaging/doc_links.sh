# Sourced by the install and package tests: every relative link of every Markdown file
# installed under DOC_DIR leads to an installed file. Prints each one that does not.
# usage: broken_doc_links DOC_DIR
broken_doc_links() {
  local md target
  while IFS= read -r md; do
    grep -o '\]([^)]*)' "$md" | sed 's/^](//; s/)$//; s/#.*//' | while IFS= read -r target; do
      case $target in "" | *://* | mailto:*) continue ;; esac
      [[ -e $(dirname "$md")/$target ]] || echo "${md#"$1"/}: $target"
    done
  done < <(find "$1" -name '*.md' | sort)
}
