// The TextMate grammar on the lexer corners of tests/fixtures/editors, and
// the problem matchers on kessa's two error forms.
//   node test/grammar.test.js [FIXTURE]
'use strict';
const fs = require('fs');
const path = require('path');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const here = __dirname;
const fixture = process.argv[2] ||
  path.join(here, '..', '..', '..', 'tests', 'fixtures', 'editors', 'corners.scn');

const failures = [];
function expectEqual(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    failures.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}

async function loadGrammar() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) => {
      if (scopeName !== 'source.kessa') return null;
      const file = path.join(here, '..', 'syntaxes', 'kessa.tmLanguage.json');
      return vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
    },
  });
  return registry.loadGrammar('source.kessa');
}

// The scopes of every character of every line, carrying state across lines
// as an editor does (strings may span lines).
function tokenizeAll(grammar, text) {
  const lines = text.split('\n');
  let state = vsctm.INITIAL;
  return lines.map((line) => {
    const result = grammar.tokenizeLine(line, state);
    state = result.ruleStack;
    const scopes = new Array(line.length);
    for (const token of result.tokens) {
      for (let i = token.startIndex; i < Math.min(token.endIndex, line.length); ++i) {
        scopes[i] = token.scopes;
      }
    }
    return { line, scopes };
  });
}

// [line (1-based), text on that line, offset into it, innermost scope]
const cases = [
  [1, ';', 0, 'comment.line.semicolon.kessa'],
  [2, 'set_value', 0, 'keyword.control.statement.kessa'],
  [2, 'one', 0, 'variable.other.kessa'],
  [2, '1-2', 0, 'constant.numeric.kessa'],
  [2, '1-2', 1, 'constant.numeric.kessa'],
  [2, '1-2', 2, 'constant.numeric.kessa'],
  [2, '; 1-2', 2, 'comment.line.semicolon.kessa'],
  [3, '3e2', 1, 'constant.numeric.kessa'],
  [4, 'SPHERE', 0, 'variable.other.kessa'],
  [4, ' sphere', 1, 'support.type.shape.kessa'],
  [4, '(', 0, 'punctuation.section.parens.begin.kessa'],
  [4, '; SPHERE', 2, 'comment.line.semicolon.kessa'],
  [5, 'Render', 0, 'variable.other.kessa'],
  [6, 'render', 0, 'keyword.control.statement.kessa'],
  [6, 'xyz', 0, 'support.function.vector.kessa'],
  [6, ',', 0, 'punctuation.separator.comma.kessa'],
  [6, '-5', 0, 'constant.numeric.kessa'],
  [7, 'rad', 0, 'support.function.vector.kessa'],
  [7, '"semi', 0, 'punctuation.definition.string.begin.kessa'],
  [7, ';colon', 0, 'string.quoted.double.kessa'],
  [7, 'colon.png"', 5, 'string.quoted.double.kessa'],
  [7, '; a ;', 0, 'comment.line.semicolon.kessa'],
  [8, 'col_field2d', 0, 'support.function.colour.kessa'],
  [8, '"two', 2, 'string.quoted.double.kessa'],
  [9, 'lines', 0, 'string.quoted.double.kessa'],
  [9, '" )', 2, 'punctuation.section.parens.end.kessa'],
  [10, 'x_in2', 0, 'variable.other.kessa'],
  [10, 'x_in2', 4, 'variable.other.kessa'],
  [11, '#', 0, 'invalid.illegal.character.kessa'],
];

function checkGrammar(grammar) {
  const lines = tokenizeAll(grammar, fs.readFileSync(fixture, 'utf8'));
  for (const [lnum, text, offset, scope] of cases) {
    const what = `${path.basename(fixture)}:${lnum} "${text}"+${offset}`;
    const { line, scopes } = lines[lnum - 1];
    const col = line.indexOf(text);
    if (col < 0) {
      failures.push(`${what}: not on that line`);
      continue;
    }
    const at = scopes[col + offset] || [];
    expectEqual(what, at[at.length - 1], scope);
  }
}

function checkProblemMatchers() {
  const manifest = JSON.parse(fs.readFileSync(path.join(here, '..', 'package.json'), 'utf8'));
  const matchers = {};
  for (const m of manifest.contributes.problemMatchers) matchers[m.name] = m.pattern;
  const capture = (name, line) => {
    const p = matchers[name];
    const m = new RegExp(p.regexp).exec(line);
    if (!m) return null;
    const found = { file: p.file ? m[p.file] : undefined, line: p.line ? m[p.line] : undefined, message: m[p.message] };
    if (p.severity && m[p.severity]) found.severity = m[p.severity];
    return found;
  };
  expectEqual('scene error', capture('kessa', 'sub/b.inc(3): redefinition of identifier a'),
    { file: 'sub/b.inc', line: '3', message: 'redefinition of identifier a' });
  expectEqual('scene error in a file named with parentheses', capture('kessa', 'a(1).scn(12): expected )'),
    { file: 'a(1).scn', line: '12', message: 'expected )' });
  expectEqual('a warning of kessa-check --warn',
    capture('kessa', 't.scn(4): warning: no light: shapes show only the ambient light'),
    { file: 't.scn', line: '4', message: 'no light: shapes show only the ambient light', severity: 'warning' });
  expectEqual('run error is not a scene error', capture('kessa', "kessa: can't open b.inc"), null);
  expectEqual('run error naming a file', capture('kessa-run', "kessa: can't open b.inc"),
    { file: 'b.inc', line: undefined, message: "can't open b.inc" });
  expectEqual('run error naming no file', capture('kessa-run', 'kessa: unknown render type'),
    { file: undefined, line: undefined, message: 'unknown render type' });
}

loadGrammar().then((grammar) => {
  checkGrammar(grammar);
  checkProblemMatchers();
  if (failures.length > 0) {
    for (const f of failures) console.log(f);
    console.log(`${failures.length} checks failed`);
    process.exit(1);
  }
  console.log(`grammar: ${cases.length} places as expected; problem matchers as expected`);
}).catch((e) => {
  console.log(e.stack || String(e));
  process.exit(1);
});
