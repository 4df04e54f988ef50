#!/usr/bin/python3
"""doc_links.py FOLDER: every relative link and picture of every Markdown file
under FOLDER leads to a file or folder that is there, and every #anchor to a
heading of the page it names (headings as GitHub and most viewers name
them). Prints each dead link and exits 1 if there is any."""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def anchors(page):
    names = set()
    fenced = False
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
            continue
        match = None if fenced else HEADING.match(line)
        if match:
            text = re.sub(r"[^\w\- ]", "", match.group(1).lower().replace("`", ""))
            names.add(text.replace(" ", "-"))
    return names


def main(folder):
    root = pathlib.Path(folder)
    # Not the npm packages' own pages, nor the build folders.
    pages = [p for p in sorted(root.rglob("*.md"))
             if "node_modules" not in p.parts and not p.relative_to(root).parts[0].startswith("build")]
    dead, links = [], 0
    for page in pages:
        text = page.read_text(encoding="utf-8")
        # Code spans and blocks hold examples, not links.
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        text = re.sub(r"`[^`\n]*`", "", text)
        for target in LINK.findall(text):
            if re.match(r"^[a-z]+:", target):
                continue
            links += 1
            path, _, anchor = target.partition("#")
            where = (page.parent / path).resolve() if path else page
            if not where.exists():
                dead.append(f"{page.relative_to(root)}: {target}: no such file")
            elif anchor and where.suffix == ".md" and anchor not in anchors(where):
                dead.append(f"{page.relative_to(root)}: {target}: no such heading")
    if not pages:
        print(f"doc_links: no Markdown file under {folder}")
        return 1
    for line in dead:
        print(line)
    print(f"doc_links: {len(pages)} pages, {links} relative links, {len(dead)} dead")
    return 1 if dead else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
