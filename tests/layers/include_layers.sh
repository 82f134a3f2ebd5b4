# Sourced by the layer checks: include_layers ROOT holds every .h and .cpp
# under ROOT to including only from its own folder (by folder or by bare
# name), from pcigrab/ and from folders that the caller's `rank FOLDER`
# puts lower. `rank` prints a folder's layer, or nothing for a folder that
# has none. Prints each offence; returns 1 when there is any.
include_layers() {
  local root=$1 fail=0 file rel folder own inc target theirs
  while IFS= read -r file; do
    rel=${file#"$root"/}
    folder=${rel%%/*}
    own=$(rank "$folder")
    if [ -z "$own" ]; then
      echo "$rel: folder '$folder' has no layer"
      fail=1
      continue
    fi
    while IFS= read -r inc; do
      target=${inc%%/*}
      [ "$target" = pcigrab ] && continue
      [ "$target" = "$folder" ] && continue
      [ "$target" = "$inc" ] && continue
      theirs=$(rank "$target")
      if [ -z "$theirs" ] || [ "$theirs" -ge "$own" ]; then
        echo "$rel includes \"$inc\": $target is not below $folder"
        fail=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root" \( -name '*.h' -o -name '*.cpp' \) | sort)
  return $fail
}
