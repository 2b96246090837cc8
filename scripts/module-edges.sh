#!/usr/bin/env bash
# Prints how the game's modules (the folders of wux-game/src/game) include each
# other: the module-to-module edges, the pairs that include each other, the
# largest set of modules that all reach each other through includes, and the
# includes of another module's headers other than its face (<module>/<module>.hpp).
# It reports and never fails: the figures are for reading over time.
set -u
cd "$(dirname "$0")/.." || exit 0
src=wux-game/src/game
[ -d "$src" ] || exit 0

grep -rHo --include='*.hpp' --include='*.cpp' '^#include "game/[^"]*"' "$src" 2>/dev/null |
  awk -v src="$src/" '
    {
      file = $0; sub(/:#include.*/, "", file)
      from = substr(file, length(src) + 1); sub(/\/.*/, "", from)
      inc = $0; sub(/.*#include "game\//, "", inc); sub(/"$/, "", inc)
      to = inc; sub(/\/.*/, "", to)
      if (from == to) next
      header = inc; sub(/.*\//, "", header)
      if (header != to ".hpp") { nonface++; nonface_by[to "/" header]++ }
      mod[from] = 1; mod[to] = 1
      if (!((from, to) in edge)) { edge[from, to] = 1; edges++ }
    }
    END {
      n = 0
      for (m in mod) name[++n] = m
      for (i = 1; i <= n; i++) for (j = 1; j <= n; j++) reach[i, j] = ((name[i], name[j]) in edge)
      # Transitive closure: a few dozen modules, so the plain cubic walk.
      for (k = 1; k <= n; k++) for (i = 1; i <= n; i++) if (reach[i, k]) for (j = 1; j <= n; j++) if (reach[k, j]) reach[i, j] = 1
      mutual = 0
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (((name[i], name[j]) in edge) && ((name[j], name[i]) in edge)) mutual++
      best = 0
      for (i = 1; i <= n; i++) {
        size = 1
        for (j = 1; j <= n; j++) if (j != i && reach[i, j] && reach[j, i]) size++
        if (size > best) best = size
      }
      printf "module edges: %d modules, %d include edges between them, %d pairs include each other\n", n, edges, mutual
      printf "module edges: %d modules in the largest set that reach each other\n", best
      printf "module edges: %d includes of another module'"'"'s header other than its face\n", nonface + 0
    }'
exit 0
