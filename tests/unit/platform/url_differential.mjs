// Our URL parser (platform/url.hpp, through the url_probe program) against Node's URL, which
// follows the same WHATWG URL Standard: a table of known cases, then generated strings made of
// the pieces that steer the parser. Run by ctest with ZEVO_URL_PROBE set; a longer run:
//   ZEVO_URL_FUZZ_COUNT=200000 ZEVO_URL_FUZZ_SEED=7 ctest -R url_differential
// Where the two differ, the case is one of those named below: Node (the ada library in Node 20)
// is behind the current Standard, or libidn2 is stricter than the Standard's IDNA settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { domainToUnicode } from 'node:url';

const probe = process.env.ZEVO_URL_PROBE;
const fuzzCount = Number(process.env.ZEVO_URL_FUZZ_COUNT ?? 3000);
const fuzzSeed = Number(process.env.ZEVO_URL_FUZZ_SEED ?? 20250613);

// --- both sides ---------------------------------------------------------------------------

// Our answers for many cases at once: {href, opaque, host, ...} or {failure: text}.
function ours(cases) {
  if (cases.length === 0) return [];
  const run = spawnSync(probe, [], {
    input: cases.map((c) => JSON.stringify(c)).join('\n') + '\n',
    maxBuffer: 1 << 30,
  });
  assert.equal(run.status, 0, `url_probe failed: ${run.stderr}`);
  const answers = run.stdout.toString().trimEnd().split('\n').map((line) => JSON.parse(line));
  assert.equal(answers.length, cases.length);
  return answers;
}

function node(input, base) {
  try {
    return new URL(input, base);
  } catch {
    return null;
  }
}

const show = (c) => JSON.stringify(c.input) + (c.base ? ` against ${c.base}` : '');
const hrefOrNull = (answer) => answer.href ?? null;

// --- where Node and the Standard part ---------------------------------------------------------

// Node's href with its path rewritten by `fix`. The first "#" of an href starts the fragment and
// the first "?" before it the query, since no other component keeps those characters unencoded.
function withPath(url, fix) {
  const href = url.href;
  const hash = href.indexOf('#');
  const beforeHash = hash < 0 ? href : href.slice(0, hash);
  const question = beforeHash.indexOf('?');
  const end = question < 0 ? beforeHash.length : question;
  const start = end - url.pathname.length;
  return href.slice(0, start) + fix(url.pathname, href.slice(end)) + href.slice(end);
}

// The input as the parser reads it: without C0 controls and blanks at the ends, tabs and breaks.
const preprocessed = (input) => input.replace(/^[\0- ]+|[\0- ]+$/g, '').replace(/[\t\n\r]/g, '');

// The ways in which Node 20's URL (the ada library, 2.9) is behind the current Standard.
const behind = {
  caret: 'caret in path',
  blank: 'blank before ? or # in an opaque path',
  emptied: 'path emptied by ".."',
  xnAscii: 'ASCII domain with an "xn--" label that does not decode',
  xnDecodesToAscii: '"xn--" label that decodes to ASCII only',
  xnDelimiterFirst: '"xn--" label whose only "-" comes first',
  driveLike: 'file path segment that only starts with a drive letter',
  dots: 'dot segments after "//."',
  opaqueBase: 'reference against an opaque path',
  bidi: 'Bidi rule on a label that does not start with R or AL',
};
const swapXn = (s) => s.replaceAll('xn--', 'xnzz').replaceAll('XN--', 'XNZZ');
const swapXnBack = (s) => s.replaceAll('xnzz', 'xn--').replaceAll('XNZZ', 'XN--');

// "." or ".." (n dots), each dot maybe written "%2e".
const dotSegment = (segment, n) => segment.toLowerCase().replaceAll('%2e', '.') === '.'.repeat(n);

// A path with its dot segments resolved as the path state does: ".." removes the segment
// before it (but a file URL's lone drive letter), and either one, last, leaves an empty segment.
function resolveDots(path, file) {
  const out = [];
  const segments = path.slice(1).split('/');
  segments.forEach((segment, i) => {
    const last = i === segments.length - 1;
    if (dotSegment(segment, 2)) {
      if (!(file && out.length === 1 && /^[A-Za-z]:$/.test(out[0]))) out.pop();
      if (last) out.push('');
    } else if (dotSegment(segment, 1)) {
      if (last) out.push('');
    } else {
      out.push(segment);
    }
  });
  return '/' + out.join('/');
}

// Whether the domain of the case's host, percent-decoded, is all ASCII: the Standard only
// lower-cases such a domain, whatever ToASCII would say of its "xn--" labels, and runs every
// other domain through ToASCII. Node reads the input with each non-ASCII code point and each
// escape of a byte above 0x7F written as a marker, and every "xn--" spelt "xnzz" so that it
// takes the labels: the domain is ASCII when the marker is not in the host. Null when Node
// cannot read it so.
const marker = 'zqzq';
function domainIsAscii(c) {
  const mark = (s) =>
    swapXn(preprocessed(s))
      .replace(/[^\0-\x7F]/gu, marker)
      .replace(/%[89A-Fa-f][0-9A-Fa-f]/g, marker);
  const url = node(mark(c.input), c.base && mark(c.base));
  return url ? !url.hostname.includes(marker) : null;
}

// The Bidi class of each code point (L, R, AL, AN, EN, NSM, ...), from ICU through url_probe;
// kept, so that the probe is asked only about code points not seen yet.
const bidiClassOf = new Map();
function bidiClasses(text) {
  const unknown = [...new Set(text)].filter((ch) => !bidiClassOf.has(ch));
  if (unknown.length) {
    const [answer] = ours([{ bidi: unknown.join('') }]);
    unknown.forEach((ch, i) => bidiClassOf.set(ch, answer.classes[i]));
  }
  return [...text].map((ch) => bidiClassOf.get(ch));
}

// The Bidi rule (RFC 5893, section 2), which ToASCII applies to every label of a domain that
// holds a code point of class R, AL or AN. Node 20 applies it only to labels that hold R or AL.
function breaksBidiRule(unicodeDomain) {
  const labels = unicodeDomain.split('.').map(bidiClasses);
  if (!labels.flat().some((k) => ['R', 'AL', 'AN'].includes(k))) return false;
  return labels.some((k) => {
    if (k.length === 0) return false;
    const rtl = k[0] === 'R' || k[0] === 'AL';
    if (!rtl && k[0] !== 'L') return true;
    const allowed = rtl ? ['R', 'AL', 'AN', 'EN', 'ES', 'CS', 'ET', 'ON', 'BN', 'NSM'] : ['L', 'EN', 'ES', 'CS', 'ET', 'ON', 'BN', 'NSM'];
    const ends = rtl ? ['R', 'AL', 'EN', 'AN'] : ['L', 'EN'];
    const bothDigits = rtl && k.includes('EN') && k.includes('AN');
    return !k.every((x) => allowed.includes(x)) || !ends.includes(k.findLast((x) => x !== 'NSM')) || bothDigits;
  });
}

// The Standard's href for a case, worked out from Node's result, and the names of the ways
// in which it had to be corrected.
function standardFromNode(c, answer) {
  const applied = [];
  const asciiDomain = domainIsAscii(c);
  // Node reads the input and base as `rewrite` gives them, and its href is spelt back.
  let rewrite = (s) => s;
  let spellBack = (s) => s;
  let url = node(c.input, c.base);
  // An ASCII domain is only lower-cased, whatever its "xn--" labels decode to; Node refuses the
  // labels that are not valid Punycode. The Standard's href is Node's for the same input with
  // every "xn--" spelt "xnzz", spelt back.
  if (!url && answer.href && /(^|\.)xn--/.test(answer.host ?? '') && asciiDomain) {
    [rewrite, spellBack] = [swapXn, swapXnBack];
    url = node(rewrite(c.input), c.base && rewrite(c.base));
    applied.push(behind.xnAscii);
  }
  if (!url) return { href: null, applied };
  // Against a base with an opaque path ("sc:z"), only a reference that starts with "#"
  // resolves; Node also takes other references that hold a "#" somewhere.
  const base = c.base && node(c.base);
  const input = preprocessed(c.input);
  const relative = !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(input);
  if (base && relative && !base.href.startsWith(base.protocol + '/') && !input.startsWith('#'))
    return { href: null, applied: [...applied, behind.opaqueBase] };
  // In a domain that is not all ASCII, "xn--" labels are decoded as Punycode: one that holds no
  // encoded character ("xn--ab-") decodes to an empty or all-ASCII label, an error of ToASCII,
  // and one whose only "-" comes first ("xn---b0x") is not Punycode, as that "-" is then read
  // as a digit. Node takes both.
  const labels = url.hostname.split('.').filter((l) => l.startsWith('xn--'));
  if (asciiDomain === false && labels.some((l) => l === 'xn--' || l.endsWith('-')))
    return { href: null, applied: [...applied, behind.xnDecodesToAscii] };
  if (asciiDomain === false && labels.some((l) => l.lastIndexOf('-') === 4))
    return { href: null, applied: [...applied, behind.xnDelimiterFirst] };
  if (asciiDomain === false && breaksBidiRule(domainToUnicode(url.hostname)))
    return { href: null, applied: [...applied, behind.bidi] };
  // A segment of a file URL's path that starts with a drive letter but goes on ("C:255") is no
  // drive letter, and ".." removes it; Node keeps it when it comes first. The Standard's href
  // is Node's for the input with each colon after a letter and before another character
  // (outside the scheme) spelt "qzq", spelt back.
  if (url.protocol === 'file:' && /^\/[A-Za-z]:[^/]/.test(url.pathname)) {
    const [outer, outerBack] = [rewrite, spellBack];
    const spell = (s) => {
      const text = preprocessed(outer(s));
      const scheme = /^[A-Za-z][A-Za-z0-9+.-]*:/.exec(text)?.[0] ?? '';
      return scheme + text.slice(scheme.length).replace(/([A-Za-z]):(?=[^/\\?#])/g, '$1qzq');
    };
    const spelt = node(spell(c.input), c.base && spell(c.base));
    if (spelt && spelt.href.replaceAll('qzq', ':') !== url.href) {
      [rewrite, spellBack, url] = [spell, (s) => outerBack(s.replaceAll('qzq', ':')), spelt];
      applied.push(behind.driveLike);
    }
  }
  let href = withPath(url, (path, rest) => {
    // Dot segments are resolved in every path but an opaque one; Node leaves those that come
    // after "//." as they are ("http://h//.127/..").
    if (!answer.opaque && path.split('/').some((s) => dotSegment(s, 1) || dotSegment(s, 2))) {
      applied.push(behind.dots);
      path = resolveDots(path, url.protocol === 'file:');
    }
    // The path percent-encode set holds "^"; Node leaves it as it is.
    if (!answer.opaque && path.includes('^')) {
      applied.push(behind.caret);
      path = path.replaceAll('^', '%5E');
    }
    // A blank at the end of an opaque path, right before "?" or "#", is written "%20", so that
    // the href reads back the same; Node keeps the blank.
    if (answer.opaque && rest && path.endsWith(' ')) {
      applied.push(behind.blank);
      path = path.slice(0, -1) + '%20';
    }
    // A non-special path that ".." empties keeps one empty segment ("sc://h/.." is "sc://h/");
    // Node drops it.
    if (!answer.opaque && path === '' && answer.pathname === '/') {
      applied.push(behind.emptied);
      path = '/';
    }
    return path;
  });
  return { href: spellBack(href), applied };
}

// libidn2 always checks what the Standard switches off: in a domain that is not all ASCII,
// hyphens at the ends of a label or in its places 3 and 4 (CheckHyphens), label and name
// lengths (VerifyDnsLength), and the IDNA2008 table, which leaves out symbols and emoji. Its
// Punycode decoder also takes only letters, digits and hyphens before the last "-". Such a
// domain fails here.
function libidn2Stricter(answer, url) {
  if (!url || answer.failure !== 'invalid international domain name') return null;
  const labels = url.hostname.split('.');
  const hyphens = labels.some((label) => {
    const u = label.startsWith('xn--') ? domainToUnicode(label) : label;
    return u.startsWith('-') || u.endsWith('-') || u.slice(2, 4) === '--';
  });
  if (hyphens) return 'hyphen rules';
  if (labels.some((label) => label.length > 63) || url.hostname.length > 253) return 'DNS lengths';
  // Of the generated pieces, only these are outside the IDNA2008 table.
  if (/[😀€☕💩]/u.test(domainToUnicode(url.hostname))) return 'IDNA2008 table';
  const basic = (label) => label.slice(4, label.lastIndexOf('-'));
  if (labels.some((label) => label.startsWith('xn--') && /[^a-z0-9-]/.test(basic(label))))
    return 'Punycode of characters other than letters, digits and hyphens';
  return null;
}

// Compares one case. Returns null when both sides agree, the name of a known difference, or
// {unknown: description}.
function compare(c, answer) {
  if (answer.base === 'failure') return { unknown: `base does not parse: ${show(c)}` };
  const url = node(c.input, c.base);
  const mine = hrefOrNull(answer);
  if ((url?.href ?? null) === mine) return null;
  const standard = standardFromNode(c, answer);
  if (standard.applied.length && standard.href === mine) return [...new Set(standard.applied)].join(' + ');
  const strict = libidn2Stricter(answer, url);
  if (strict) return `libidn2: ${strict}`;
  return { unknown: `${show(c)}: ours ${JSON.stringify(answer)}, Node ${JSON.stringify(url?.href ?? null)}` };
}

// --- the table ----------------------------------------------------------------------------

// Addresses an engine writes or a server sends, with the href they must give.
const expected = [
  ['http://127.0.0.1:8080/mi carpeta/ä?q=a b#f', 'http://127.0.0.1:8080/mi%20carpeta/%C3%A4?q=a%20b#f'],
  ['http:\\\\127.0.0.1:8080\\y', 'http://127.0.0.1:8080/y'],
  ['http:127.0.0.1:8080/y', 'http://127.0.0.1:8080/y'],
  ['http://127.0.0.1:8080/a\tb\n', 'http://127.0.0.1:8080/ab'],
  ['about:blank', 'about:blank'],
  ['data:text/html,hi', 'data:text/html,hi'],
  ['http://h/x?%zz&a=%41', 'http://h/x?%zz&a=%41'],
  ['http://h/q?', 'http://h/q?'],
  ['http://h/ok/\0junk/anthropic', 'http://h/ok/%00junk/anthropic'],
  ['http://h\0junk/', null],
  ['http://127.1/', 'http://127.0.0.1/'],
  ['http://0x7f.0.0.1/', 'http://127.0.0.1/'],
  ['http://127.0.0.1./', 'http://127.0.0.1/'],
  ['HTTP://EXAMPLE.com:80/', 'http://example.com/'],
  ['http://faß.de/', 'http://xn--fa-hia.de/'],
  ['', null],
  ['localhost:3000', 'localhost:3000'],
  ['/api/session', null],
  { input: '#frag', base: 'http://h/api/session', href: 'http://h/api/session#frag' },
  { input: '/otra', base: 'http://u:p@h:81/api/session', href: 'http://u:p@h:81/otra' },
  { input: '//o:1/x', base: 'https://h/a', href: 'https://o:1/x' },
].map((e) => (Array.isArray(e) ? { input: e[0], href: e[1] } : e));

// Cases on which both sides must agree: IPv4 and IPv6 forms, percent-encoding per component,
// dot segments, opaque paths, special and non-special schemes, credentials, ports, file URLs,
// international domain names, and relative references.
const agreed = [
  // IPv4
  'http://0177.0.0.1/', 'http://0x7f.1/', 'http://4294967295/', 'http://4294967296/',
  'http://1.2.3.4.5/', 'http://1.2.3.256/', 'http://256.1/', 'http://1.256/', 'http://0x/',
  'http://09/', 'http://foo.09/', 'http://foo.0x/', 'http://a.b.c.1./', 'http://0..0x300/',
  'http://1.2.3.08/', 'http://%31%32%37.1/', 'http://①.②.③.④/', 'http://ä.1/', 'sc://127.1/',
  // IPv6
  'http://[::1]/', 'http://[0:0::1]/', 'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/',
  'http://[1::2::3]/', 'http://[::ffff:1.2.3.4]/', 'http://[::1.2.3.4]/', 'http://[1:0:0:2:0:0:0:3]/',
  'http://[0:0:1:0:0:1:0:0]/', 'http://[:1]/', 'http://[1:]/', 'http://[1::', 'http://[::127.0.0.01]/',
  'http://[ffff::127.0.0.4000]/', 'http://[ffff::.0.0.1]/', 'http://[1:2:3]/', 'http://[::%31]/',
  'http://[::1]:8080/', 'http://[::1.2.3]/', 'http://[::1.2.3.4.5]/', 'http://[00001::]/',
  'http://[A:B:C:D:E:F:0:1]/', 'sc://[::1]/', 'sc://[x]/',
  // hosts and opaque hosts
  'http://exa mple.com/', 'http://a<b/', 'http://a%3Cb/', 'http://%zz.com/', 'http://a%2Eb/',
  'http://%41.com/', 'http://%C3%A4.com/', 'http://%c3.com/', 'http://a%00b/', 'http://%EF%BB%BFa.com/',
  'sc://ä/', 'sc://a b/', 'sc://a%20b/', 'sc://h^/', 'sc://:80/', 'sc://@h/', 'sc:///p', 'sc://',
  'sc://EXAMPLE.com/', 'sc://%zz/', 'sc://h|x/',
  // international domain names
  'http://ÄB.de/', 'http://xn--fa-hia.de/', 'http://XN--FA-HIA.de/', 'http://ß/', 'http://Ａｂｃ.com/',
  'http://ä。com/', 'http://a\u00ADb.com/', 'http://\u00AD/', 'http://ǅ.com/', 'http://a\u200Db.com/',
  'http://\u0301a.com/', 'http://ä.xn--/', 'http://ä.xn--zca/', 'http://ä..com/', 'http://ä_b.com/',
  'http://ä b.com/', 'http://\u2488.com/', 'http://xn--fa-hia_.ä/', 'http://xn--fa-hia1270x.ä/',
  // right-to-left names and the Bidi rule: U+0628 ARABIC LETTER BEH (class AL), U+0661
  // ARABIC-INDIC DIGIT ONE (AN), U+06F1 EXTENDED ARABIC-INDIC DIGIT ONE (EN), U+05D0 HEBREW
  // LETTER ALEF (R)
  'http://\u0628\u0661\u06F1.com/', 'http://\u0628\u0031\u0661.com/', 'http://\u0628a.com/',
  'http://a1.\u0628/', 'http://\u0628\u0661.com/', 'http://\u0628\u0301.com/', 'http://\u0628./',
  'http://a.\u05D0/', 'http://\u05D0a.com/',
  // credentials and ports
  'http://u:p@h/', 'http://u@h/', 'http://:p@h/', 'http://@h/', 'http://u:p@/', 'http://a@b@c/',
  'http://a:b:c@h/', 'http://ü:ß@h/', 'http://u%3A:p@h/', 'http://u p:"<>`{}|^[]\\;=@h/',
  'http://h:80/', 'https://h:443/', 'https://h:80/', 'ws://h:80/', 'wss://h:443/', 'ftp://h:21/',
  'http://h:/', 'http://h:65535/', 'http://h:65536/', 'http://h:8a/', 'http://h:000080/',
  'sc://h:0/', 'sc://h:80/', 'http://h:99999999999999999999/',
  // paths, queries, fragments
  'http://h/a/./b/../c', 'http://h/a/%2e/b/%2E%2e/c', 'http://h/a/.%2E/', 'http://h/..',
  'http://h/a/..', 'http://h/a/.', 'http://h/%2e', 'http://h/a/%2e%2E', 'sc://h/a/../b',
  'sc:/a/../../b', 'sc:/.//x', 'sc:/a/..//x', 'http://h/a b/"<>`{}|?x="<>`{}\'|^#"<>`{}|^ ',
  'sc://h/"<>`{}|?x="<>`{}\'|#y', 'http://h/%%41%zz?%%41%zz#%%41%zz', 'http://h/ä?ä#ä',
  'http://h?a#b#c', 'http://h#a?b', 'http://h/\u007F\u0001', 'http://h/\uD83D\uDE00',
  'http://h/\uFFFF', 'http://h/a\\b', 'sc://h/a\\b',
  // opaque paths
  'mailto:u@h', 'javascript:alert(1)', 'sc:', 'sc:a b', 'sc:\u0001ä%zz', 'urn:isbn:123?x#y',
  'sc:a?b c#d e', 'a+b.c-d:x', '1http://h/',
  // special schemes without "//", file URLs
  'HTTP://H/', 'http:/h', 'http:h', 'http:', 'http://', 'http:///', 'http://?', 'http://#',
  'https:////h//', 'ws:h', 'ftp:\\\\h', 'file:///C:/x', 'file:///C|/x', 'file://c:/x',
  'file://localhost/x', 'file://LOCALHOST/x', 'file:x', 'file:/x', 'file:\\\\h\\x', 'file://h/x',
  'FILE:///x', 'file:///c:/../..', 'file:..', 'file://[::1]/x', 'file://h:8/x', 'file://u@h/x',
  // blanks and controls around and inside
  '  http://h/ ', '\u0000http://h/\u001f', 'ht\ntp://h/', 'http://h/a\nb\rc', ' ', 'x', '//h/x',
  '/x', '?x', '#x',
].map((input) => ({ input }));

const agreedRelative = [
  ['../x', 'http://h/a/b/c'], ['//o/x', 'http://h/a'], ['?q', 'http://h/a?b#c'], ['x', 'sc:opaque'],
  ['#f', 'sc:opaque?q'], ['https:x', 'https://h/a/b'], ['http:x', 'https://h/a/b'],
  ['C|', 'file:///D:/x/y'], ['/C:/y', 'file:///D:/x'], ['..', 'file:///C:/'], ['\\\\x\\y', 'http://h/'],
  ['', 'http://h/a?b#c'], ['/x', 'file://host/a'], ['x', 'file:///C:'], ['../../../x', 'sc://h/a/b'],
  ['x', 'sc:/a/b'], ['//', 'sc://h/a'], ['?', 'sc://h/a'], ['.', 'http://h/a/b'],
  ['%2e%2E/x', 'http://h/a/b/c'], ['\\x', 'sc://h/a'], ['a:b', 'http://h/'], ['//u@o', 'http://h/'],
  ['https://ä.com', 'http://h/'], ['/\\o/x', 'http://h/'],
].map(([input, base]) => ({ input, base }));

// Node behind the Standard: our href is the Standard's.
const standardNotNode = [
  ['http://h/^', 'http://h/%5E', behind.caret],
  ['http://h/a^b?^#^', 'http://h/a%5Eb?^#^', behind.caret],
  ['sc:a ?x', 'sc:a%20?x', behind.blank],
  ['sc:a #x', 'sc:a%20#x', behind.blank],
  ['sc:a  ?x', 'sc:a %20?x', behind.blank],
  ['sc://h/..', 'sc://h/', behind.emptied],
  ['http://xn--/', 'http://xn--/', behind.xnAscii],
  ['http://XN--a.com/', 'http://xn--a.com/', behind.xnAscii],
  ['http://xn--8i7caa/', 'http://xn--8i7caa/', behind.xnAscii],
  ['http://xn--ngb8iyr.com/', 'http://xn--ngb8iyr.com/', behind.xnAscii],
  ['http://xn--ab-.ä/', null, behind.xnDecodesToAscii],
  ['http://xn---b0x.ä/', null, behind.xnDelimiterFirst],
  ['file:C:255/../x', 'file:///x', behind.driveLike],
  ['http://h//.127/..', 'http://h//', behind.dots],
  { input: 'x#y', base: 'sc:z', href: null, why: behind.opaqueBase },
  // Arabic-Indic digits (class AN) make a Bidi domain name too, and no label of one may start
  // with a digit, nor may a left-to-right label hold AN or AL or end in other than a letter or
  // a digit.
  ['http://\u0661\u0662\u0663.com/', null, behind.bidi],
  ['http://1.\u0628/', null, behind.bidi],
  ['http://a\u0661.com/', null, behind.bidi],
  ['http://a!.\u0628/', null, behind.bidi],
  ['http://a\u0628.com/', null, behind.bidi],
].map((e) => (Array.isArray(e) ? { input: e[0], href: e[1], why: e[2] } : e));

// libidn2 stricter than the Standard: these fail here, while the Standard (and Node) give an href.
const libidn2Departures = [
  ['http://☕.example/', 'http://xn--53h.example/', 'IDNA2008 table'],
  ['http://💩.la/', 'http://xn--ls8h.la/', 'IDNA2008 table'],
  ['http://€.com/', 'http://xn--lzg.com/', 'IDNA2008 table'],
  ['http://ä-.com/', 'http://xn----zfa.com/', 'hyphen rules'],
  ['http://-ä.com/', 'http://xn----0fa.com/', 'hyphen rules'],
  ['http://äb--c.com/', 'http://xn--b--c-koa.com/', 'hyphen rules'],
  ['http://' + 'ä'.repeat(60) + '.com/', null, 'DNS lengths'],
  ['http://xn--;xn--fa-hia.ä/', 'http://xn--;xn--fa-hia.xn--4ca/', 'Punycode of characters other than letters, digits and hyphens'],
].map(([input, href, why]) => ({ input, href, why }));

// --- tests --------------------------------------------------------------------------------

test('addresses from engines and servers give the expected href', () => {
  const answers = ours(expected);
  expected.forEach((c, i) => assert.equal(hrefOrNull(answers[i]), c.href, show(c)));
});

test('the table of tricky inputs agrees with Node', () => {
  const cases = [...agreed, ...agreedRelative];
  const answers = ours(cases);
  const differences = cases.map((c, i) => compare(c, answers[i])).filter((d) => d);
  assert.deepEqual(differences, []);
});

test('where Node is behind the Standard, ours is the Standard', (t) => {
  const answers = ours(standardNotNode);
  standardNotNode.forEach((c, i) => {
    assert.equal(hrefOrNull(answers[i]), c.href, `${show(c)} (${c.why})`);
    const difference = compare(c, answers[i]);
    if (difference === null) t.diagnostic(`Node now agrees on ${show(c)}`);
    else assert.equal(difference, c.why, show(c));
  });
});

test('where libidn2 is stricter than the Standard, the domain fails here', (t) => {
  const answers = ours(libidn2Departures);
  libidn2Departures.forEach((c, i) => {
    assert.equal(answers[i].failure, 'invalid international domain name', `${show(c)} (${c.why})`);
    const url = node(c.input);
    assert.ok(url, `Node takes ${show(c)}`);
    if (c.href) assert.equal(url.href, c.href, show(c));
    assert.equal(compare(c, answers[i]), `libidn2: ${c.why}`, show(c));
  });
});

// --- generated cases ----------------------------------------------------------------------

// mulberry32: a small seeded generator, so that a failure can be run again.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const schemes = ['http:', 'https:', 'HTTP:', 'ws:', 'ftp:', 'file:', 'sc:', 'web+x:', 'data:', ''];
const pieces = [
  '/', '/', '//', '\\', '.', '..', '%2e', '%2E', '%2e%2E', ':', '::', '@', '?', '#', '[', ']',
  '[::1]', '[1:2::3]', '[::1.2.3.4]', '%', '%41', '%zz', '%00', '%C3%A4', '%c3', '%20', '%2F',
  'a', 'B', 'h', 'example', 'EXAMPLE', 'xn--', 'XN--', 'xn--fa-hia', '0', '1', '09', '0x', '0x7f',
  '127', '255', '256', '65535', '65536', '4294967296', '-', '_', '~', '+', ' ', '\t', '\n',
  '\0', '\u0001', '\u007F', '"', '\'', '<', '>', '^', '`', '{', '}', '|', ';', '=', '&', '$',
  'ä', 'Ä', 'ß', 'ｘ', '。', '\u00AD', '😀', 'C:', 'c|', 'localhost',
];

function generate(next, n) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const bases = [null, null, 'http://h.example/a/b?q#f', 'file:///C:/x/y', 'sc://o/p/q', 'sc:z'];
  const cases = [];
  for (let i = 0; i < n; i++) {
    let input = next() < 0.85 ? pick(schemes) : '';
    const length = 1 + Math.floor(next() * 10);
    for (let k = 0; k < length; k++) input += pick(pieces);
    const base = pick(bases);
    cases.push(base ? { input, base } : { input });
  }
  return cases;
}

test(`${fuzzCount} generated strings (seed ${fuzzSeed}) agree with Node`, (t) => {
  const cases = generate(random(fuzzSeed), fuzzCount);
  const answers = ours(cases);
  const known = new Map();
  const unknown = [];
  cases.forEach((c, i) => {
    const d = compare(c, answers[i]);
    if (!d) return;
    if (typeof d === 'string') known.set(d, (known.get(d) ?? 0) + 1);
    else unknown.push(d.unknown);
  });
  for (const [name, count] of known) t.diagnostic(`${count} differ as known: ${name}`);
  const valid = answers.filter((a) => a.href).length;
  t.diagnostic(`${valid} of ${cases.length} parsed`);
  assert.deepEqual(unknown.slice(0, 20), []);
});
