// The map tab's page: one circle marker per reference station, the site with its 10, 20
// and 50 km rings. The program drives it through window.kijunMap; clicks go back through
// the web channel's "bridge" object.
(function () {
    'use strict';

    var map = L.map('map', { minZoom: 4, maxZoom: 18, worldCopyJump: false }).setView([37.0, 138.0], 5);
    map.attributionControl.setPrefix(false);
    var tiles = null;
    var bridge = null;
    var markers = {};
    var names = {};
    var listed = {};
    var marked = {};
    var withData = null; // the stations with data on the day 配信状況 looked at (null: not looked)
    var siteLayer = L.layerGroup().addTo(map);
    var site = null;

    var Styles = {
        marked: { radius: 8, color: '#8c0000', weight: 2, fillColor: '#e8302c', fillOpacity: 0.95 },
        listed: { radius: 6, color: '#a05a00', weight: 1.5, fillColor: '#ffb347', fillOpacity: 0.9 },
        plain: { radius: 5, color: '#1f4e99', weight: 1, fillColor: '#4a90e2', fillOpacity: 0.75 }
    };

    function kindOf(id) {
        return marked[id] ? 'marked' : (listed[id] ? 'listed' : 'plain');
    }

    function restyle(id) {
        var m = markers[id];
        var kind = kindOf(id);
        m.setStyle(Styles[kind]);
        // A station without data on that day is drawn hollow, its edge still telling its kind.
        var missing = withData !== null && !withData[id.toLowerCase()];
        m.setStyle(missing ? { fillColor: '#ffffff', fillOpacity: 0.9, dashArray: '3 2' } : { dashArray: null });
        m.setRadius(Styles[kind].radius);
        // Marked stations keep their names on the map (as the site does); the others show
        // them on hover, so that the names of a thousand stations never cover each other.
        var permanent = kind === 'marked';
        if (m.kijunPermanent !== permanent) {
            m.unbindTooltip();
            m.bindTooltip(names[id], { permanent: permanent, direction: 'right', offset: [6, 0], className: 'station-name' });
            m.kijunPermanent = permanent;
        }
        if (kind !== 'plain')
            m.bringToFront();
    }

    window.kijunMap = {
        setTiles: function (url, attribution) {
            if (tiles) {
                map.removeLayer(tiles);
                tiles = null;
            }
            if (url)
                tiles = L.tileLayer(url, { attribution: attribution, maxZoom: 18, minZoom: 2 }).addTo(map);
        },
        setStations: function (list) {
            Object.keys(markers).forEach(function (id) { map.removeLayer(markers[id]); });
            markers = {};
            names = {};
            list.forEach(function (s) {
                var m = L.circleMarker([s.lat, s.lon], Styles.plain);
                names[s.id] = s.name + ' (' + s.id + ')';
                m.kijunPermanent = null;
                m.on('click', function () {
                    if (bridge)
                        bridge.toggle(s.id);
                });
                markers[s.id] = m;
                m.addTo(map);
                restyle(s.id);
            });
        },
        setMarks: function (listedIds, markedIds) {
            listed = {};
            marked = {};
            listedIds.forEach(function (id) { listed[id] = true; });
            markedIds.forEach(function (id) { marked[id] = true; });
            Object.keys(markers).forEach(restyle);
        },
        setSite: function (lat, lon, label) {
            siteLayer.clearLayers();
            site = L.latLng(lat, lon);
            [50, 20, 10].forEach(function (km) {
                L.circle([lat, lon], { radius: km * 1000, color: '#1b7a2b', weight: 1.5, fill: false, dashArray: '6 4', interactive: false })
                    .addTo(siteLayer);
                // The ring's size on its northern edge, where it does not hide stations.
                L.marker([lat + km / 111.0, lon], {
                    interactive: false,
                    icon: L.divIcon({ className: 'ring-label', html: km + ' km', iconSize: [44, 14], iconAnchor: [22, 16] })
                }).addTo(siteLayer);
            });
            L.circleMarker([lat, lon], { radius: 7, color: '#000', weight: 1.5, fillColor: '#2ecc40', fillOpacity: 1, interactive: false })
                .bindTooltip(label, { permanent: true, direction: 'left', offset: [-8, 0], className: 'site-name' })
                .addTo(siteLayer);
            map.fitBounds(L.latLng(lat, lon).toBounds(110000));
        },
        clearSite: function () {
            siteLayer.clearLayers();
            site = null;
        },
        // The marked stations (and the site) in view; all of Japan when nothing is marked.
        fitMarked: function () {
            map.invalidateSize();
            var points = Object.keys(marked).filter(function (id) { return markers[id]; })
                .map(function (id) { return markers[id].getLatLng(); });
            if (site)
                points.push(site);
            if (!points.length) {
                map.setView([37.5, 137.5], 5);
                return;
            }
            map.fitBounds(L.latLngBounds(points).pad(0.2), { maxZoom: 11 });
        },
        viewCentre: function () {
            var c = map.getCenter();
            return [c.lat, c.lng, map.getZoom()];
        },
        show: function (lat, lon, zoom) {
            map.setView([lat, lon], zoom);
        },
        // ids: the stations with data on the day looked at; null forgets the day.
        setWithData: function (ids) {
            if (ids === null) {
                withData = null;
            } else {
                withData = {};
                ids.forEach(function (id) { withData[id] = true; });
            }
            Object.keys(markers).forEach(restyle);
        },
        // For tests: where a station's marker is on the page, and how it is drawn.
        markerPoint: function (id) {
            var p = map.latLngToContainerPoint(markers[id].getLatLng());
            return [p.x, p.y];
        },
        markerKind: function (id) {
            return markers[id] ? kindOf(id) + ':' + markers[id].options.fillColor : '';
        },
        markerCount: function () {
            return Object.keys(markers).length;
        }
    };

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.bridge;
        bridge.pageReady();
    });
})();
