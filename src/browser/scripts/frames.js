var kijun = window.__kijunWb || (window.__kijunWb = (function () {
    'use strict';
    var VOID = {AREA: 1, BASE: 1, BASEFONT: 1, BGSOUND: 1, BR: 1, COL: 1, EMBED: 1, FRAME: 1,
                HR: 1, IMG: 1, INPUT: 1, KEYGEN: 1, LINK: 1, META: 1, PARAM: 1, SOURCE: 1,
                TRACK: 1, WBR: 1};
    var RAW = {SCRIPT: 1, STYLE: 1, XMP: 1, IFRAME: 1, NOEMBED: 1, NOFRAMES: 1, PLAINTEXT: 1,
               NOSCRIPT: 1};

    function escapeText(s) {
        return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
                .replace(/\u00a0/g, '&nbsp;');
    }
    function attributeValue(v) {
        if (v !== '' && !/[\s"'`=<>]/.test(v))
            return v;
        return '"' + v.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/\u00a0/g, '&nbsp;') + '"';
    }
    function serialise(parent, raw, out) {
        for (var n = parent.firstChild; n; n = n.nextSibling) {
            if (n.nodeType === 1) {
                var tag = n.tagName.toUpperCase();
                out.push('<', tag);
                for (var i = 0; i < n.attributes.length; i++) {
                    var a = n.attributes[i];
                    out.push(' ', a.name, '=', attributeValue(a.value));
                }
                out.push('>');
                if (VOID[tag])
                    continue;
                serialise(tag === 'TEMPLATE' && n.content ? n.content : n, RAW[tag] === 1, out);
                out.push('</', tag, '>');
            } else if (n.nodeType === 3) {
                out.push(raw ? n.data : escapeText(n.data));
            } else if (n.nodeType === 4) {
                out.push('<![CDATA[', n.data, ']]>');
            } else if (n.nodeType === 8) {
                out.push('<!--', n.data, '-->');
            }
        }
    }
    function body(d) {
        var out = [];
        serialise(d.body, false, out);
        return out.join('').replace(/\r\n|\r|\n/g, '\r\n');
    }
    function doc(i) {
        var w = window.frames[i];
        return w ? w.document : null;
    }
    function watch(rec, marker) {
        rec.observer = new MutationObserver(function (records) {
            rec.changed = true;
            for (var r = 0; r < records.length; r++) {
                var m = records[r];
                if (m.type === 'characterData') {
                    if (String(m.target.data).indexOf(marker) >= 0)
                        rec.notFound = true;
                    continue;
                }
                for (var k = 0; k < m.addedNodes.length; k++) {
                    if (String(m.addedNodes[k].textContent || '').indexOf(marker) >= 0)
                        rec.notFound = true;
                }
            }
        });
        rec.observer.observe(rec.doc, {childList: true, subtree: true, characterData: true});
    }
    var armed = null;
    return {
        frames: function (withHtml) {
            var n = window.frames.length;
            var out = {count: n, frames: []};
            for (var i = 0; i < n; i++) {
                var f = {url: '', html: '', changed: true, notFound: true};
                try {
                    var d = doc(i);
                    var root = d ? d.documentElement : null;
                    if (!d || (root && root.namespaceURI !== 'http://www.w3.org/1999/xhtml')) {
                        out.error = 'nohtml';
                        out.at = i;
                        return out;
                    }
                    f.url = String(d.URL);
                    // A document still being parsed may have no body yet: nothing to read.
                    if (withHtml && d.body)
                        f.html = body(d);
                    if (armed && armed[i] && armed[i].doc === d) {
                        f.changed = armed[i].changed;
                        f.notFound = armed[i].notFound;
                    }
                } catch (e) {
                    out.error = 'denied';
                    out.at = i;
                    return out;
                }
                out.frames.push(f);
            }
            return out;
        },
        arm: function (marker) {
            if (armed) {
                for (var k = 0; k < armed.length; k++) {
                    if (armed[k].observer)
                        armed[k].observer.disconnect();
                }
            }
            armed = [];
            for (var i = 0; i < window.frames.length; i++) {
                var rec = {doc: null, changed: false, notFound: false, observer: null};
                try {
                    rec.doc = doc(i);
                    if (rec.doc)
                        watch(rec, marker);
                } catch (e) {
                }
                armed.push(rec);
            }
            return armed.length;
        },
        fill: function (i, text, password) {
            var d = doc(i);
            if (!d || !d.getElementsByTagName)
                return false;
            var inputs = d.getElementsByTagName('INPUT');
            for (var k = 0; k < inputs.length; k++) {
                var el = inputs[k];
                if (el.type === 'text' && text !== '')
                    el.value = text;
                if (el.type === 'password' && password !== '')
                    el.value = password;
            }
            return true;
        },
        clickCell: function (i, caption) {
            var d = doc(i);
            if (!d || !d.getElementsByTagName)
                return false;
            var cells = d.getElementsByTagName('TD');
            for (var k = 0; k < cells.length; k++) {
                if (cells[k].outerText === caption) {
                    cells[k].click();
                    return true;
                }
            }
            return false;
        }
    };
})());
